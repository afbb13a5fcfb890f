// project_delete_summary through the built program's ipc front.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_project_delete_ipc {
using nlohmann::json;

namespace {

using qv::test::req;

// Two separate program runs share one directory: the first creates the account and the project,
// the second logs in again and asks for the summary, so the counts come from stored data and not
// from memory.
TEST(ProjectDeleteIpc, SummaryCountsWhatWouldBeLost) {
  qv::test::TempDir dir("delete-ipc");
  // The first request is sent before an account exists and is refused. The later replies hold a
  // project id and a user id without a login request, so create_admin leaves the session open.
  auto first = qv::test::run_ipc(
      dir.path(), {req("project_delete_summary", {{"id", "11111111-1111-4111-8111-111111111111"}}),
                   req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
                   req("save_project", {{"input", json::array({nullptr, 7, "Poste 12", "N-1", nullptr, "active",
                                                               json::object()})}}),
                   req("current_user")});
  // The raw line is compared, which pins the key order and the exact text.
  EXPECT_EQ(first.lines[0], R"({"error":{"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."}})");
  ASSERT_TRUE(first.replies[2].contains("ok")) << first.lines[2];
  const std::string project = first.replies[2]["ok"];
  const std::string user = first.replies[3]["ok"]["id"];

  // A sheet of the project, written straight into the database between two sessions.
  const auto db = qv::test::find_database(dir.path() / "data");
  ASSERT_FALSE(db.empty());
  qv::test::sql_rows(db, "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,"
                         "updated_at,project_id) VALUES('s1','Fiche','{}','{}','" + user + "','" + user + "','t','t','" +
                         project + "')");

  // A new run starts locked, so login comes first and the summary is reply 1.
  auto r = qv::test::run_ipc(dir.path(), {req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
                                          req("project_delete_summary", {{"id", project}})});
  EXPECT_EQ(r.replies[1], json({{"ok",
                                 {{"sheets", 1}, {"documents", 0}, {"plans", 0}, {"sources", 0}, {"cahiers", 0},
                                  {"cahiersClosed", 0}}}}))
      << r.lines[1];
}

}  // namespace

}  // namespace unit_commands_project_delete_ipc
