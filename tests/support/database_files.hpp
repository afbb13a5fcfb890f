#pragma once
// Shared helpers of the database tests: a scratch folder per test and databases built from the
// migration scripts up to a chosen version.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/migrations.hpp"
#include "domain/helpers.hpp"

namespace qv::database::testing {

namespace fs = std::filesystem;

using qv::test::ScratchTest;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& p, std::string_view s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// A database at `version`, built by the scripts exactly as older builds did; `seed` runs after.
inline void build_at(const fs::path& path, std::int64_t version, const std::function<void(Connection&)>& seed = {}) {
  auto conn = open_connection(path);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  ASSERT_TRUE(ensure_schema_migrations(*conn));
  ASSERT_TRUE(conn->execute_batch("PRAGMA foreign_keys=OFF;"));
  {
    auto tx = conn->transaction();
    ASSERT_TRUE(tx);
    auto applied = apply_migrations(*conn, 0, version);
    ASSERT_TRUE(applied) << applied.error().text();
    ASSERT_TRUE(tx->commit());
  }
  if (seed) seed(*conn);
}

inline std::int64_t version_of(const fs::path& path) {
  auto conn = Connection::open(path);
  EXPECT_TRUE(conn);
  auto v = conn->query_row<std::int64_t>("SELECT COALESCE(MAX(version),0) FROM schema_migrations");
  EXPECT_TRUE(v) << v.error().text();
  return v ? *v : -1;
}

inline std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::exists(dir / "migration-backups", ec)) return out;
  for (const auto& e : fs::directory_iterator(dir / "migration-backups")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The text SQLite reports for a statement, "" when it succeeds.
inline std::string sql_error(Connection& conn, std::string_view sql) {
  auto r = conn.execute_batch(sql);
  return r ? std::string() : r.error().text();
}

}  // namespace qv::database::testing
