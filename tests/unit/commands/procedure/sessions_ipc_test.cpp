// The session and work-sheet arguments through the program's ipc front: a bad argument is answered as one
// string naming the argument and the command, before the body runs.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_procedure_sessions_ipc {
namespace {

using nlohmann::json;
using qv::test::req;

// One program run handles the whole list in order, and `replies[n]` answers the nth request. The
// first two create and sign in the account, so checks begin at index 2; a request inserted in the
// middle shifts every index after it.
TEST(ProcedureSessionsIpc, ArgumentErrorsAreBareStrings) {
  qv::test::TempDir dir("session-ipc");
  // The login below must repeat the third and fourth entries, because the later requests run under
  // that account.
  const json admin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
  auto r = qv::test::run_ipc(
      dir.path(),
      {req("create_admin", {{"input", admin}}),
       req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
       req("procedure_session_save", {{"expectedRevision", 1}}),
       req("procedure_session_save", {{"id", "s"}, {"expectedRevision", 1}, {"session", "texte"}}),
       req("procedure_session_save", {{"id", "s"}, {"expectedRevision", 1}, {"session", {{"document", nullptr}}}}),
       req("work_sheet_delete", {{"projectId", "p"}, {"expectedRevision", 1}}),
       req("work_sheet_save", {{"projectId", "p"}, {"id", 5}, {"expectedRevision", 0}, {"doc", nullptr}}),
       req("work_sheet_save", {{"projectId", "p"}, {"expectedRevision", 3.0}, {"doc", nullptr}}),
       req("procedure_sessions", {{"projectId", "inconnu"}}),
       // A table's positions and merges are sizes: refused as "usize", whatever the value's fault.
       req("procedure_session_save",
           {{"id", "s"}, {"expectedRevision", 1},
            {"session", json::parse(R"({"document":{"sections":[{"blocks":[{"spans":[{"row":1.0}]}]}]}})")}}),
       req("procedure_session_save",
           {{"id", "s"}, {"expectedRevision", 1},
            {"session", json::parse(R"({"document":{"sections":[{"blocks":[{"tableRich":[{"column":-1}]}]}]}})")}})});
  // This request lacks both `id` and `session`; the reply names `id` alone, so one missing key is
  // reported at a time.
  EXPECT_EQ(r.replies[2], json({{"error", "invalid args `id` for command `procedure_session_save`: command "
                                          "procedure_session_save missing required key id"}}));
  EXPECT_EQ(r.replies[3], json({{"error", "invalid args `session` for command `procedure_session_save`: invalid type: "
                                          "string \"texte\", expected struct ProcedureSession"}}));
  // Checked as a string first, because `get<std::string>()` throws on any other JSON type. Only
  // the beginning of the text is compared, which leaves its ending free.
  ASSERT_TRUE(r.replies[4]["error"].is_string()) << r.lines[4];
  EXPECT_TRUE(r.replies[4]["error"].get<std::string>().starts_with(
      "invalid args `session` for command `procedure_session_save`: invalid type: null, expected struct Document"))
      << r.lines[4];
  EXPECT_EQ(r.replies[5], json({{"error", "invalid args `id` for command `work_sheet_delete`: command "
                                          "work_sheet_delete missing required key id"}}));
  // A number is not converted to text: `id` 5 is refused although the revision beside it is valid.
  ASSERT_TRUE(r.replies[6]["error"].is_string()) << r.lines[6];
  EXPECT_TRUE(r.replies[6]["error"].get<std::string>().starts_with("invalid args `id` for command `work_sheet_save`"));
  // 3.0 equals a whole number but is a floating-point value in JSON, and that is enough to refuse
  // it as a revision.
  ASSERT_TRUE(r.replies[7]["error"].is_string()) << r.lines[7];
  EXPECT_TRUE(r.replies[7]["error"].get<std::string>().starts_with(
      "invalid args `expectedRevision` for command `work_sheet_save`"));
  // A project with no session lists nothing.
  EXPECT_EQ(r.replies[8], json({{"ok", {{"items", json::array()}, {"unreadable", json::array()}}}}));
  // `row` 1.0 has the wrong JSON type, hence "invalid type". The raw JSON text keeps the decimal
  // form that this case depends on.
  EXPECT_EQ(r.replies[9], json({{"error", "invalid args `session` for command `procedure_session_save`: invalid type: "
                                          "floating point `1.0`, expected usize"}}));
  // `column` -1 is an integer but outside the unsigned range, hence "invalid value" instead of
  // "invalid type".
  EXPECT_EQ(r.replies[10], json({{"error", "invalid args `session` for command `procedure_session_save`: invalid value: "
                                           "integer `-1`, expected usize"}}));
}

}  // namespace

}  // namespace unit_commands_procedure_sessions_ipc
