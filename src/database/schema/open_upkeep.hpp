#pragma once
// The upkeep that open_database runs around and after the migrations, owned by other parts of the
// storage layer and of the sync engine. Each is called in the open's fixed order.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "database/sql/connection.hpp"
#include "database/schema/migration_backups.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

struct PackedHistoryStats {
  std::int64_t rows = 0;
  std::int64_t original_bytes = 0;
  std::int64_t packed_bytes = 0;
};

// The families' own steps of the open, handed in at start (commands/all_services.cpp) so that the storage
// layer calls no family: the geographic family's merge of duplicate plan sources, run inside the transaction
// of its marker (commands/geo/source_upkeep.hpp), answering the bytes removed.
struct FamilyOpenSteps {
  Result<std::int64_t> (*merge_duplicate_geo_sources)(Connection& conn) = nullptr;
};
// Installs the steps once, every one set; false, and nothing installed, otherwise.
bool install_family_open_steps(const FamilyOpenSteps& steps);
const FamilyOpenSteps& family_open_steps();

// Inside the migration transaction: retires VT-book activation requests the server can no longer accept.
Status drop_abandoned_cahier_starts(Connection& conn);
// The one-time merge of duplicate plan sources (the geographic family's step), then the vacuum check.
Status local_maintenance_marker(Connection& conn);
// Rows of the two packed histories with their unpacked and packed sizes.
Result<PackedHistoryStats> packed_history_stats(Connection& conn);
// VACUUM when at least 64 MiB of pages are free.
Status vacuum_free_pages(Connection& conn);
// Start-up upkeep of the procedure cache tables.
Status run_procedure_cache_maintenance(Connection& conn);
// Logs the storage report; never fails.
void startup_storage_maintenance(Connection& conn, std::chrono::steady_clock::duration open_duration);

}  // namespace qv::database
