#pragma once
// The upkeep that the database open runs after the migrations: the one-time merge of duplicate plan
// sources, the vacuum of a database with much free space, and the storage report in the log (sizes,
// open time, a growth warning and, once per application version, the largest tables).
//
// The entry points called by the open (local_maintenance_marker, vacuum_free_pages,
// startup_storage_maintenance) are declared in open_upkeep.hpp; the pruning of migration backups is
// in maintenance/migration_backups.hpp.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "database/schema/open_upkeep.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

inline constexpr std::string_view kMaintenanceLogTarget = "quentrovia_studio_lib::database::maintenance";
// Marker of the merge of duplicate plan sources in `local_maintenance`.
inline constexpr std::string_view kGeoSourceDuplicatesMarker = "geo-source-duplicates-1";
// VACUUM rewrites the whole file: only worth it from 64 MiB of free pages on.
inline constexpr std::int64_t kVacuumFreeBytesAbove = 67'108'863;
// A database past this size, or an open slower than this, is reported as a warning.
inline constexpr std::int64_t kStorageGrowthBytes = 1'000'000'000;
inline constexpr std::int64_t kStorageGrowthOpenMs = 5000;
// The variable that forces the table report at every start when it holds exactly "1".
inline constexpr const char* kStorageReportVariable = "QUENTROVIA_STORAGE_REPORT";

// "storage-report-" followed by the application version: the table report was logged for it.
std::string storage_report_marker();

// Creates `local_maintenance` (one row per one-time task done on this database) when missing.
Status ensure_local_maintenance(Connection& conn);

// The two thresholds of the upkeep, apart so that their bounds can be checked without huge files.
constexpr bool vacuum_due(std::int64_t free_bytes) { return free_bytes > kVacuumFreeBytesAbove; }
bool storage_growth_warning_due(std::int64_t file_bytes, std::chrono::steady_clock::duration open_duration);

}  // namespace qv::database
