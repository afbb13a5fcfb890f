#pragma once
// The schema migrations: one script per version, 1 to kSchemaVersion without gaps, embedded at build
// time from src/database/migrations/NNN_<name>.sql, and the runner that applies them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"

namespace qv::database {

// The schema version of this build.
inline constexpr std::int64_t kSchemaVersion = 64;

// An earlier build of ours numbered its lookup table of VT-book labels as a 61st migration. That table is
// derived data now kept outside the numbered schema; a profile that carries the version 61 of that build
// is brought back to 60, every row kept, then migrated as any other. It is told from a real migration 61 by
// the ledger mark (kLedgerMark), which that build never wrote and every later one writes at each open: the
// number stays free for the next migration.
inline constexpr std::int64_t kRetiredLabelsVersion = 61;
inline constexpr std::string_view kLedgerMark = "schema_ledger_mark";

struct Migration {
  std::int64_t version;
  std::string_view name;    // the script's file name
  std::string_view script;  // one or more statements
};

// Every migration, in ascending version order.
std::span<const Migration> migrations();
// The version a list brings a database to: its last migration's.
std::int64_t schema_version_of(std::span<const Migration> list);

// "CREATE TABLE IF NOT EXISTS schema_migrations …".
DbStatus ensure_schema_migrations(Connection& conn);
// "SELECT COALESCE(MAX(version),0) FROM schema_migrations".
DbResult<std::int64_t> current_schema_version(Connection& conn);

// Whether the version found is the retired 61 of the label table: the table present, the ledger mark
// absent. Opening brings it back to 60.
DbResult<bool> is_retired_labels_version(Connection& conn, std::int64_t version);
// Removes that version's row, inside the caller's transaction.
DbStatus retire_labels_version(Connection& conn);

// Creates the derived tables, indexes and triggers kept outside the numbered schema when they are
// missing (src/database/schema/auxiliary/*.sql, then src/database/sync/*.sql), inside the caller's transaction.
DbStatus apply_auxiliary_schema(Connection& conn);
// Whether every object of those scripts is there (then the scripts have nothing to do).
DbResult<bool> auxiliary_schema_complete(Connection& conn);

// Drops, inside the caller's transaction, the triggers, views and indexes of the file that the scripts up to
// `version` did not make: what earlier opens laid beside the schema (the derived data's, the lightening's
// markers, and whatever an earlier build laid that this one no longer lays). Run before the scripts, so that no
// script meets a trigger or view of theirs that names a table or column it rebuilds; the open lays this build's
// again after the scripts. Answers the names dropped.
DbResult<std::vector<std::string>> drop_derived_objects(Connection& conn, std::span<const Migration> list,
                                                        std::int64_t version);

// Runs the scripts above `from` up to `to` (inclusive), each followed by its schema_migrations row,
// inside the caller's transaction. The first failure is answered as it is; the caller rolls back.
DbStatus apply_migrations(Connection& conn, std::int64_t from, std::int64_t to = kSchemaVersion);
// The same over a given list (a test's, with a migration this build does not have yet).
DbStatus apply_migrations(Connection& conn, std::span<const Migration> list, std::int64_t from, std::int64_t to);

}  // namespace qv::database
