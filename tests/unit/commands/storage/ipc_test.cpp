// storage_usage and storage_clean through the built program's ipc front, on its own data folder.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/helpers.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_storage_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;

const json& item(const json& report, std::string_view id) {
  for (const auto& i : report.at("items"))
    if (i.at("id") == id) return i;
  throw std::runtime_error("no item " + std::string(id));
}

// The cleaning is open to every signed-in session, the reader's included: it deletes only the program's backups.
TEST(StorageIpc, UsageThenCleaningOfOldMigrationBackups) {
  qv::test::TempDir dir("storage-ipc");
  auto first = qv::test::run_ipc(
      dir.path(),
      {req("storage_usage"),
       req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
       req("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}})});
  EXPECT_EQ(first.lines[0], R"({"error":{"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."}})");
  ASSERT_TRUE(first.replies[2].contains("ok")) << first.lines[2];

  // Two backups of one folder: the newest is kept, the older one is cleanable.
  const fs::path backups = dir.path() / "data" / "com.quentrovia.studio" / "migration-backups";
  fs::create_directories(backups);
  const fs::path older = backups / ("before-v50-" + qv::new_id() + ".sqlite");
  const fs::path newest = backups / ("before-v51-" + qv::new_id() + ".sqlite");
  std::ofstream(older, std::ios::binary) << std::string(100, 'x');
  std::ofstream(newest, std::ios::binary) << std::string(300, 'x');

  auto r = qv::test::run_ipc(dir.path(), {req("login", {{"username", "proux"}, {"password", "mot de passe de Paul"}}),
                                          req("storage_usage"), req("storage_clean"), req("storage_usage")});
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  const json& before = r.replies[1]["ok"];
  EXPECT_EQ(before["items"].size(), 7u);
  EXPECT_EQ(before["backups"], 1);
  EXPECT_EQ(item(before, "migration")["bytes"], 400);
  EXPECT_EQ(item(before, "migration")["cleanable"], 100);
  ASSERT_TRUE(r.replies[2].contains("ok")) << r.lines[2];
  EXPECT_EQ(r.replies[2]["ok"]["freed"], 100);
  EXPECT_EQ(r.replies[3]["ok"]["cleanable"], 0);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(newest));
}

}  // namespace

}  // namespace unit_commands_storage_ipc
