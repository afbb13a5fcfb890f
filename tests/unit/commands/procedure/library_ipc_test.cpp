// The procedure library through the program's ipc front, in local mode, with no documentary server.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_procedure_library_ipc {
namespace {

using nlohmann::json;
using qv::test::req;

// The account fields go by position. The user name and password must match those in login(), or
// the session would not open.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
json login() { return req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}); }
// The shape of a command's own failure: an object with a code and a message under "error".
json failure(const char* code, const char* message) { return {{"error", {{"code", code}, {"message", message}}}}; }

TEST(ProcedureLibraryIpc, AFreshProfile) {
  qv::test::TempDir dir("procedure-ipc");
  // Replies come back in the order of the requests, so index 0 is the account's creation, 1 the
  // login, and the library starts at 2.
  auto r = qv::test::run_ipc(dir.path(), {req("create_admin", {{"input", kAdmin}}), login(),
                                          req("procedure_catalog"),
                                          req("procedure_search", {{"query", std::string(2001, 'a')}}),
                                          req("procedure_search", {{"query", "les des"}}),
                                          req("procedure_open", {{"revisionId", "rev-inconnue"}}),
                                          req("procedure_image", {{"revisionId", "rev-inconnue"}, {"sha256", "x"}})});
  // Before a first refresh the catalogue is an empty list with no check time, not an error.
  EXPECT_EQ(r.replies[2], json({{"ok", {{"checkedAt", nullptr}, {"items", json::array()}}}}));
  // 2,001 bytes is one above the longest query accepted.
  EXPECT_EQ(r.replies[3],
            failure("Validation", "Paquet de modes opératoires invalide. Cache précédent conservé."));
  // A query made only of stop words is valid and finds nothing.
  EXPECT_EQ(r.replies[4], json({{"ok", {{"checkedAt", nullptr}, {"items", json::array()}}}}));
  EXPECT_EQ(r.replies[5], failure("Validation", "Paquet de mode opératoire invalide. Copie locale conservée."));
  EXPECT_EQ(r.replies[6], failure("Validation", "Paquet de mode opératoire invalide. Copie locale conservée."));

  // The start-up upkeep wrote its line.
  std::string logs;
  // Walks the whole data folder, so the test does not depend on how deep the "logs" folder lies.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "data"))
    if (e.is_regular_file() && e.path().parent_path().filename() == "logs") {
      std::ifstream f(e.path());
      logs.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  // The closing brace is part of the text sought, so no field may follow "migrated". A new profile
  // has no image to remove and nothing to migrate.
  EXPECT_NE(logs.find("\"event\":\"procedure_cache_maintenance\",\"images\":0,\"migrated\":false}"), std::string::npos)
      << logs;
}

TEST(ProcedureLibraryIpc, ArgumentsAreReadBeforeTheBody) {
  qv::test::TempDir dir("procedure-ipc-args");
  // There is no login here, yet the replies speak of the arguments: these are read before the
  // command could refuse the locked session.
  auto r = qv::test::run_ipc(dir.path(), {req("procedure_pin", {{"revisionId", "r"}}),
                                          req("procedure_image", {{"revisionId", 5}, {"sha256", "x"}})});
  // The error is a plain string, unlike the object built by failure().
  EXPECT_EQ(r.replies[0], json({{"error", "invalid args `pinned` for command `procedure_pin`: command procedure_pin "
                                          "missing required key pinned"}}));
  // A number where text is expected fails at the same stage, so only the string form is checked.
  EXPECT_TRUE(r.replies[1]["error"].is_string()) << r.lines[1];
}

}  // namespace

}  // namespace unit_commands_procedure_library_ipc
