// A migration is tried on the files the build before it wrote: the newest folder of
// tests/fixtures/earlier_builds (v<schema>-<commit>) is of this build's schema or of the one just below it, so
// that adding a migration without first making the fixture of the build users run fails here.

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "database/schema/migrations.hpp"

namespace unit_database_schema_earlier_fixtures {
namespace {

namespace fs = std::filesystem;

// The schema of a fixture folder's name ("v63-7ed88094" gives 63), or -1 for another name.
std::int64_t schema_of(const std::string& name) {
  const auto dash = name.find('-');
  if (name.size() < 2 || name[0] != 'v' || dash == std::string::npos || dash + 1 == name.size()) return -1;
  std::int64_t version = -1;
  const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + dash, version);
  return ec == std::errc() && end == name.data() + dash ? version : -1;
}

TEST(EarlierFixtures, TheNewestMigrationHasTheFilesOfTheBuildBeforeIt) {
  EXPECT_EQ(schema_of("v63-7ed88094"), 63);
  EXPECT_EQ(schema_of("README.md"), -1);
  EXPECT_EQ(schema_of("v6x-7ed88094"), -1);
  std::int64_t newest = -1;
  std::string named;
  for (const auto& entry : fs::directory_iterator(fs::path(QV_FIXTURES_DIR) / "earlier_builds")) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const std::int64_t version = schema_of(name);
    EXPECT_GE(version, 0) << name << ": a fixture folder is named v<schema>-<commit>";
    if (version > newest) {
      newest = version;
      named = name;
    }
  }
  const std::int64_t current = qv::database::kSchemaVersion;
  EXPECT_TRUE(newest == current || newest == current - 1)
      << "the newest fixture is " << (named.empty() ? "none" : named) << " (schema " << newest
      << "), this build's schema " << current << ": first make the files of the build users run (scripts/earlier-build-fixtures.sh <commit>), "
      << "then add the migration";
}

}  // namespace
}  // namespace unit_database_schema_earlier_fixtures
