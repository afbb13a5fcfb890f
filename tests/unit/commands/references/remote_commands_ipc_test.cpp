// The remote library's small commands through the built program, where no secret service answers: a token
// is never kept anywhere else, and the cleaning and cancel go through their router rows.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_references_remote_commands_ipc {
namespace {

using nlohmann::json;
using qv::test::error_line;
using qv::test::req;

TEST(RemoteCommandsIpc, WithoutASecretServiceTheTokenIsRefusedAndNothingIsWritten) {
  qv::test::TempDir dir("remote-ipc");
  // A session bus that does not exist, so that no desktop keyring of the machine running the tests answers.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
  const std::string token(64, 'e');
  auto r = qv::test::run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("reference_remote_credentials", {{"right", "read"}, {"value", token}}),
      req("reference_remote_credentials", {{"right", "write"}, {"value", token}}),
      req("reference_remote_credentials", {{"right", "publish"}, {"value", nullptr}}),
      req("reference_remote_cleanup"),
      req("reference_remote_cancel"),
  });
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(r.lines.size(), 7u);
  EXPECT_EQ(r.lines[2], error_line("Validation", "Coffre natif indisponible."));
  EXPECT_EQ(r.lines[3], error_line("Validation", "Droit inconnu."));
  EXPECT_EQ(r.lines[4], error_line("Validation", "Coffre natif indisponible."));
  EXPECT_EQ(r.lines[5], R"({"ok":0})");
  EXPECT_EQ(r.lines[6], R"({"ok":null})");
  // The token is in no file of the profile.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "data")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find(token), std::string::npos) << e.path();
  }
}

TEST(RemoteCommandsIpc, TheStatusOfAFreshProfileAndTheCommandsOfAnEmptyLibrary) {
  qv::test::TempDir dir("remote-status-ipc");
  auto r = qv::test::run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("reference_remote_status"),
      req("reference_search_text", {{"query", "relais"}, {"discussion", nullptr}}),
      req("reference_search_blocks", {{"fileId", "official-x"}}),
      req("ns1_catalogue_sync"),
  });
  ASSERT_EQ(r.lines.size(), 6u);
  EXPECT_EQ(r.lines[2],
            R"({"ok":{"authority":"legacy-migration","clockWarning":false,"expiresAt":null,"identityConflicts":[],)"
            R"("installedObjects":0,"installedVersion":0,"lastSuccess":null,"maxVersion":0,"pendingOperation":null,)"
            R"("progress":{"done":0,"label":"Aucun référentiel téléchargé","total":0},"running":false,)"
            R"("submittedOperation":null}})");
  EXPECT_EQ(r.lines[3], R"({"ok":{"coverage":[],"results":[]}})");
  EXPECT_EQ(r.lines[4], R"({"ok":null})");
  EXPECT_EQ(r.lines[5], error_line("Validation", "Réservé à l’application mobile"));
}

// A local notice, the one draft the publication commands below find.
json local_notice() {
  return {{"action", "document"}, {"id", nullptr}, {"revision", nullptr},
          {"data", {{"number", "IN 2080"}, {"title", "Joints isolants"}, {"aliases", json::array()}, {"userIndex", ""}}}};
}

// "Vérifier mes modifications" asks before anything is prepared: without an operation the review summarises the
// local drafts as they stand, and stores no draft; an operation that was never prepared is refused.
TEST(RemoteCommandsIpc, TheReviewWithoutAnOperationSummarisesTheLocalDraftsAndStoresNothing) {
  qv::test::TempDir dir("remote-review-ipc");
  auto r = qv::test::run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("reference_remote_review"),
      req("change_reference", {{"change", local_notice()}}),
      req("reference_remote_review", {{"operationId", nullptr}}),
      req("reference_remote_status"),
      req("reference_remote_review", {{"operationId", "00000000-0000-4000-8000-000000000009"}}),
  });
  ASSERT_EQ(r.lines.size(), 7u);
  EXPECT_EQ(r.lines[2], R"({"ok":{"added":[],"baseVersion":0,"bytes":0,"editions":[],"metadata":[],"ns1Changed":false,)"
                        R"("ns1Rows":0,"withdrawals":[]}})");
  ASSERT_EQ(json::parse(r.lines[3]).count("ok"), 1u) << r.lines[3];
  EXPECT_EQ(r.lines[4], R"({"ok":{"added":["IN 2080"],"baseVersion":0,"bytes":0,"editions":[],"metadata":[],)"
                        R"("ns1Changed":false,"ns1Rows":0,"withdrawals":[]}})");
  const json status = json::parse(r.lines[5])["ok"];
  EXPECT_EQ(status["pendingOperation"], nullptr);
  EXPECT_EQ(status["progress"]["label"], "Aucun référentiel téléchargé");
  EXPECT_EQ(r.lines[6], error_line("Storage", "Impossible d’effectuer cette opération. Réessayez."));
}

// Two batches prepared one after the other, within the same second: the status names the second as pending.
TEST(RemoteCommandsIpc, TheNewestOfTwoPreparationsIsThePendingOne) {
  qv::test::TempDir dir("remote-prepare-ipc");
  auto r = qv::test::run_ipc(dir.path(), {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
      req("change_reference", {{"change", local_notice()}}),
      req("reference_remote_prepare"),
      req("reference_remote_prepare", {{"documentIds", nullptr}}),
      req("reference_remote_status"),
  });
  ASSERT_EQ(r.lines.size(), 6u);
  const json first = json::parse(r.lines[3]), second = json::parse(r.lines[4]);
  ASSERT_TRUE(first.contains("ok") && second.contains("ok")) << r.lines[3] << r.lines[4];
  EXPECT_NE(first["ok"]["operationId"], second["ok"]["operationId"]);
  const json status = json::parse(r.lines[5])["ok"];
  EXPECT_EQ(status["pendingOperation"], second["ok"]["operationId"]);
  EXPECT_EQ(status["submittedOperation"], nullptr);
  EXPECT_EQ(status["progress"]["label"], "Différentiel prêt — confirmation de publication requise");
}

}  // namespace

}  // namespace unit_commands_references_remote_commands_ipc
