// The listings that tell what the user may do with a project's records, asked for a project that does not
// exist on this workstation: once its access is checked they answer its (empty) list, as for any project, and
// the saves that would fill it are the ones that refuse it.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"

namespace unit_commands_projects_listings {
namespace {

using nlohmann::json;
using qv::test::req;
using qv::test::TempDir;

TEST(ProjectListings, AProjectThatDoesNotExistListsNothingAndItsSavesAreRefused) {
  TempDir dir;
  const std::string unknown = "0b9d3c57-4f0e-4d6b-9a51-2f8e7d1c6a40";
  const std::vector<std::string> listings = {"maintenance_list", "cable_list", "battery_test_list", "safety_list"};
  std::vector<json> script = {
      req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
      req("save_project", {{"input", {{"id", nullptr}, {"revision", nullptr}, {"name", "Poste 12"}, {"number", "N-1"},
                                      {"status", "archived"}, {"details", json::object()}}}}),
  };
  for (const auto& name : listings) script.push_back(req(name, {{"projectId", unknown}}));
  script.push_back(req("safety_save", {{"projectId", unknown}, {"expectedRevision", 0},
                                       {"doc", {{"kind", "briefing"}, {"date", "2026-01-05"}}}}));
  auto run = qv::test::run_ipc(dir.path(), script);
  ASSERT_TRUE(run.replies[1].contains("ok")) << run.lines[1];
  const std::string existing = run.replies[1]["ok"];
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const json& got = run.replies[2 + i];
    ASSERT_TRUE(got.contains("ok")) << listings[i] << ": " << run.lines[2 + i];
    EXPECT_EQ(got["ok"]["items"], json::array()) << listings[i];
    EXPECT_TRUE(got["ok"]["canEdit"].get<bool>()) << listings[i];
  }
  EXPECT_EQ(run.lines[2 + listings.size()], qv::test::error_line("Validation", "Sélectionnez un chantier existant."));

  // An existing project, even archived, is listed the same way.
  script.resize(2);
  script.erase(script.begin());
  script[0] = req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}});
  for (const auto& name : listings) script.push_back(req(name, {{"projectId", existing}}));
  run = qv::test::run_ipc(dir.path(), script);
  for (std::size_t i = 0; i < listings.size(); ++i) {
    EXPECT_TRUE(run.replies[1 + i]["ok"]["canEdit"].get<bool>()) << run.lines[1 + i];
    EXPECT_EQ(run.replies[1 + i]["ok"]["items"], json::array()) << run.lines[1 + i];
  }
}

}  // namespace

}  // namespace unit_commands_projects_listings
