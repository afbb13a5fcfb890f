/*
 * Exercises the pruning of migration backups on real files, in a temporary folder that each test
 * creates and removes. The first test asks to keep zero backups, so the returned list shows
 * exactly which names are recognised. The second lists what would go for two keep counts, then
 * prunes for real and compares the bytes freed with the sizes it wrote.
 */
#include "database/schema/migration_backups.hpp"

#include <chrono>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "domain/helpers.hpp"
#include "support/file_times.hpp"

namespace qv::database {
namespace unit_database_schema_migration_backups {

namespace {

namespace fs = std::filesystem;

struct MigrationBackupsTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("qv-backups-" + new_id());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // The modification time is set explicitly because files written moments apart could not be
  // ranked reliably by age.
  fs::path file(const std::string& name, std::size_t size, int seconds_ago = 0) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << std::string(size, 'b');
    qv::test::set_modified_seconds_ago(p, seconds_ago);
    return p;
  }
};

TEST_F(MigrationBackupsTest, OnlyWellFormedBackupNamesAreCandidates) {
  const std::string id = new_id();
  struct Case {
    std::string name;
    bool candidate;
  } cases[] = {
      {"before-v7-" + id + ".sqlite", true},
      {"before-v+8-" + id + ".sqlite", true},
      {"before-v4294967295-" + id + ".sqlite", true},
      {"before-v4294967296-" + id + ".sqlite", false},
      {"before-vX-" + id + ".sqlite", false},
      {"before-v-" + id + ".sqlite", false},
      {"before-v9-pas-un-uuid.sqlite", false},
      {"before-v9-" + id + ".sqlite-wal", false},
      {"after-v9-" + id + ".sqlite", false},
  };
  for (const auto& c : cases) file(c.name, 1);
  fs::create_directory(dir / ("before-v1-" + new_id() + ".sqlite"));  // a folder is never a candidate
  auto listed = prune_old_entries(dir, 0);
  ASSERT_TRUE(listed);
  std::set<std::string> names;
  for (const auto& p : *listed) names.insert(p.filename().string());
  for (const auto& c : cases) EXPECT_EQ(names.contains(c.name), c.candidate) << c.name;
  // The names compared above leave out the folder made earlier, so this count is what catches it.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(prune_old_entries(dir / "absent", 0).value().empty());
}

TEST_F(MigrationBackupsTest, HighestVersionThenNewestStayAndTheRestGoWithTheirCompanions) {
  const fs::path v50 = file("before-v50-" + new_id() + ".sqlite", 100, 10);
  const fs::path v52_old = file("before-v52-" + new_id() + ".sqlite", 200, 50);
  const fs::path v52_new = file("before-v52-" + new_id() + ".sqlite", 300, 20);
  fs::create_directories(fs::path(v50).replace_extension(".objects") / "sub");
  std::ofstream(fs::path(v50).replace_extension(".objects") / "pdf", std::ios::binary) << std::string(40, 'o');
  std::ofstream(fs::path(v50).replace_extension(".sqlite-shm"), std::ios::binary) << std::string(7, 's');

  // Version outranks age: v50 is the most recent file, at 10 seconds, yet goes first. Keeping one
  // then drops the v52 aged 50 seconds and retains the one aged 20. Listing deletes nothing, so
  // both calls see the same files.
  EXPECT_EQ(prune_old_entries(dir, 2).value(), std::vector<fs::path>{v50});
  EXPECT_EQ(prune_old_entries(dir, 1).value(), (std::vector<fs::path>{v52_old, v50}));

  // A directory's own size depends on the filesystem, so it is measured here, before pruning
  // removes it.
  struct stat sub {};
  ASSERT_EQ(::lstat((fs::path(v50).replace_extension(".objects") / "sub").c_str(), &sub), 0);

  auto freed = prune_migration_backups(dir, 2);
  ASSERT_TRUE(freed);
  // The file, its "sqlite-shm" companion and the entries directly inside its "objects" folder.
  EXPECT_EQ(*freed, 100u + 7u + 40u + static_cast<std::uint64_t>(sub.st_size));
  EXPECT_FALSE(fs::exists(v50));
  EXPECT_FALSE(fs::exists(fs::path(v50).replace_extension(".objects")));
  EXPECT_FALSE(fs::exists(fs::path(v50).replace_extension(".sqlite-shm")));
  EXPECT_TRUE(fs::exists(v52_old));
  EXPECT_TRUE(fs::exists(v52_new));
  EXPECT_EQ(prune_migration_backups(dir, 2).value(), 0u);
}

}  // namespace
}  // namespace unit_database_schema_migration_backups
}  // namespace qv::database
