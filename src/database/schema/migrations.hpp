#pragma once
// The schema migrations: one script per version, 1 to kSchemaVersion without gaps, embedded at build
// time from src/database/migrations/NNN_<name>.sql, and the runner that applies them.

#include <cstdint>
#include <span>
#include <string_view>

#include "database/sql/connection.hpp"

namespace qv::database {

// The schema version of this build.
inline constexpr std::int64_t kSchemaVersion = 61;

struct Migration {
  std::int64_t version;
  std::string_view name;    // the script's file name
  std::string_view script;  // one or more statements
};

// Every migration, in ascending version order.
std::span<const Migration> migrations();

// "CREATE TABLE IF NOT EXISTS schema_migrations …".
DbStatus ensure_schema_migrations(Connection& conn);
// "SELECT COALESCE(MAX(version),0) FROM schema_migrations".
DbResult<std::int64_t> current_schema_version(Connection& conn);

// Runs the scripts above `from` up to `to` (inclusive), each followed by its schema_migrations row,
// inside the caller's transaction. The first failure is answered as it is; the caller rolls back.
DbStatus apply_migrations(Connection& conn, std::int64_t from, std::int64_t to = kSchemaVersion);

}  // namespace qv::database
