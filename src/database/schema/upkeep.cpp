/*
 * Runs the one-time merge of duplicate plan sources and writes the storage report of an open. Both
 * remember what was done as rows of local_maintenance, a name with a date, so that table must
 * exist before the report runs. The report logs sizes and timings at each call, but scans the
 * tables once per app version unless an environment variable forces it. A failing report step is
 * logged and ends the report, while the merge hands its errors to the caller.
 */
#include "database/sql/sqlite_error.hpp"
#include "database/schema/upkeep.hpp"

#include "domain/installed_row.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/log.hpp"
#include "domain/time.hpp"

namespace qv::database {
namespace {

std::string_view app_version() { return QV_VERSION; }

// The cast truncates: 1.9 ms becomes 1.
std::int64_t whole_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Asked before an event is built, so that a silenced level costs no JSON.
bool info_enabled() { return log::get(kMaintenanceLogTarget)->should_log(spdlog::level::info); }
bool warn_enabled() { return log::get(kMaintenanceLogTarget)->should_log(spdlog::level::warn); }

// One failed step of the report: logged, and the remaining steps are skipped.
void log_report_error(std::string_view step, const DbError& error) {
  if (!warn_enabled()) return;
  nlohmann::json sqlite_code = nullptr;
  // The code stays null for an error of any other kind, which has no SQLite failure to classify.
  if (error.kind() == DbError::Kind::Sqlite) sqlite_code = database::sqlite_failure_class(error.failure());
  nlohmann::json event = {{"event", "storage_report_error"},
                          {"step", step},
                          {"error", error.text()},
                          {"sqliteCode", sqlite_code},
                          {"version", app_version()}};
  log::event(kMaintenanceLogTarget, event.dump(), spdlog::level::warn);
}

// The report steps answer DbResult so that a failure keeps its SQLite code and text.
#define REPORT_STEP(step, expr)                           \
  ({                                                      \
    auto qv_step_result = (expr);                         \
    if (!qv_step_result) {                                \
      log_report_error(step, qv_step_result.error());     \
      return;                                             \
    }                                                     \
    std::move(qv_step_result).value();                    \
  })

// REPORT_STEP returns from this function when its query fails, so the order of the steps decides
// what is still logged: a failure in the duplicate count, for example, also suppresses the
// "storage_open" event.
void run_storage_report(Connection& conn, std::chrono::steady_clock::duration open_duration) {
  auto [page_count, page_size, freelist_count] = REPORT_STEP(
      "page_stats", (conn.query_row<std::int64_t, std::int64_t, std::int64_t>(
                        "SELECT CAST(page_count AS INTEGER), CAST(page_size AS INTEGER), "
                        "CAST(freelist_count AS INTEGER) FROM pragma_page_count, pragma_page_size, "
                        "pragma_freelist_count")));
  // 25600 pages of 4096 bytes make 104857600 bytes. Free pages are part of that count, so
  // free_bytes is a share of file_bytes and not an addition to it.
  const std::int64_t file_bytes = page_count * page_size;
  const std::int64_t free_bytes = page_size * freelist_count;

  // No row means the merge has not been recorded yet; the event then carries null.
  auto cleaned_at = REPORT_STEP("maintenance_marker",
                                conn.query_optional<std::string>(
                                    "SELECT done_at FROM local_maintenance WHERE name=?1", kGeoSourceDuplicatesMarker));
  // Copies beyond one per group that are still stored, and their bytes (the group's largest length). The
  // lengths are read for the groups of copies alone: the grouping reads no file, where a length taken in it
  // read every stored file at every start (seconds on a profile of large plans).
  auto [copies_kept, bytes_kept] = REPORT_STEP(
      "geo_duplicates", (conn.query_row<std::int64_t, std::int64_t>(
                            "SELECT coalesce(sum(n-1),0), coalesce(sum((n-1)*size),0) FROM (SELECT count(*) AS n, "
                            "(SELECT max(length(c.bytes)) FROM geo_sources c WHERE c.project_id=g.project_id AND "
                            "c.sha256=g.sha256 AND c.kind=g.kind) AS size FROM geo_sources g GROUP BY "
                            "g.project_id,g.sha256,g.kind HAVING count(*)>1)")));

  const std::int64_t open_ms = whole_ms(open_duration);
  if (info_enabled()) {
    nlohmann::json event = {{"event", "storage_open"},
                            {"openMs", open_ms},
                            {"fileBytes", file_bytes},
                            {"freeBytes", free_bytes},
                            {"geoDuplicatesCleanedAt", cleaned_at ? nlohmann::json(*cleaned_at) : nullptr},
                            {"geoDuplicateCopiesKept", copies_kept},
                            {"geoDuplicateBytesKept", bytes_kept}};
    log::event(kMaintenanceLogTarget, event.dump());
  }
  // Judged apart from the info event above, so the warning still goes out when the level is set to
  // warn.
  if (storage_growth_warning_due(file_bytes, open_duration) && warn_enabled()) {
    nlohmann::json event = {{"event", "storage_growth_warning"},
                            {"fileBytes", file_bytes},
                            {"freeBytes", free_bytes},
                            {"openMs", open_ms},
                            {"sizeThresholdBytes", kStorageGrowthBytes},
                            {"openThresholdMs", kStorageGrowthOpenMs}};
    log::event(kMaintenanceLogTarget, event.dump(), spdlog::level::warn);
  }

  const char* forced_value = std::getenv(kStorageReportVariable);
  // Only the exact value "1" forces the scan. The null test comes first because a string_view
  // cannot be built from a null pointer.
  const bool forced = forced_value != nullptr && std::string_view(forced_value) == "1";
  const std::string marker = storage_report_marker();
  const bool reported = REPORT_STEP(
      "report_marker", conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM local_maintenance WHERE name=?1)", marker));
  // The dbstat query below walks the pages of the whole database, which is too slow to repeat at
  // every start.
  if (!forced && reported) return;

  const auto scan_started = std::chrono::steady_clock::now();
  auto tables = REPORT_STEP("table_scan", (conn.query_all<std::string, std::int64_t>(
                                              "SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC "
                                              "LIMIT 25")));
  const std::int64_t scan_ms = whole_ms(std::chrono::steady_clock::now() - scan_started);
  if (info_enabled()) {
    nlohmann::json sizes = nlohmann::json::array();
    for (const auto& [name, bytes] : tables) sizes.push_back({{"name", name}, {"bytes", bytes}});
    nlohmann::json event = {
        {"event", "storage_tables"}, {"version", app_version()}, {"scanMs", scan_ms}, {"bytes", std::move(sizes)}};
    log::event(kMaintenanceLogTarget, event.dump());
  }
  // Saved last, so a scan that failed is tried again at the next start. REPLACE matters for a
  // forced run, where the marker may already exist and a plain INSERT would break the primary key.
  REPORT_STEP("save_report_marker",
              conn.execute("INSERT OR REPLACE INTO local_maintenance VALUES(?1,?2)", marker, time::now_rfc3339()));
}

#undef REPORT_STEP

}  // namespace

// The version is part of the name: "1.2.0" gives "storage-report-1.2.0", so an update finds no
// marker and scans once more.
std::string storage_report_marker() { return "storage-report-" + std::string(app_version()); }

Status ensure_local_maintenance(Connection& conn) {
  TRY(conn.execute_batch("CREATE TABLE IF NOT EXISTS local_maintenance(name TEXT PRIMARY KEY, done_at TEXT NOT NULL);"));
  return {};
}

bool install_family_open_steps(const FamilyOpenSteps& steps) {
  // A step added to FamilyOpenSteps must join this condition, or a set that lacks it would pass as
  // complete.
  return install_complete(steps, steps.merge_duplicate_geo_sources != nullptr);
}

const FamilyOpenSteps& family_open_steps() { return InstalledRow<FamilyOpenSteps>::get(); }

// The first marker check runs outside a transaction, so an open that finds the merge done never
// asks for the write lock. Past it, the merge and its marker are written together, and the vacuum
// check follows only when this call did the merge.
Status local_maintenance_marker(Connection& conn) {
  TRY(ensure_local_maintenance(conn));
  auto done = TRY(
      conn.query_optional<std::string>("SELECT done_at FROM local_maintenance WHERE name=?1", kGeoSourceDuplicatesMarker));
  if (done) return {};
  // Without the geographic family's step (a program that installed no features) the merge waits, unmarked.
  const auto merge = family_open_steps().merge_duplicate_geo_sources;
  if (merge == nullptr) return {};
  {
    // The marker commits with the deletions, so a failed merge is retried at the next open. It is read again
    // under the write lock: another process starting on the same folder may have merged in between.
    auto tx = TRY(conn.transaction());
    if (TRY(conn.query_optional<std::string>("SELECT done_at FROM local_maintenance WHERE name=?1",
                                             kGeoSourceDuplicatesMarker))) {
      // The other process did the merge; nothing was written here, so there is nothing to commit
      // and no vacuum to consider.
      return {};
    }
    TRY(merge(conn));
    // A plain INSERT is enough: the check above, made in this same transaction, found no row of
    // that name.
    TRY(conn.execute("INSERT INTO local_maintenance VALUES(?1,?2)", kGeoSourceDuplicatesMarker, time::now_rfc3339()));
    TRY(tx.commit());
  }
  // Placed after the block that owns the transaction, because SQLite refuses VACUUM while one is
  // open.
  return vacuum_free_pages(conn);
}

Status vacuum_free_pages(Connection& conn) {
  // Free pages times page size: 16384 pages of 4096 bytes are 67108864 bytes, or 64 MiB. Both
  // factors are cast so that the product is an integer.
  const std::int64_t free_bytes = TRY(conn.query_row<std::int64_t>(
      "SELECT CAST(freelist_count AS INTEGER) * CAST(page_size AS INTEGER) FROM pragma_freelist_count, "
      "pragma_page_size"));
  if (vacuum_due(free_bytes)) {
    // The space stays reusable when the vacuum cannot run (lack of disk space, a reader): not an error.
    (void)conn.execute_batch("VACUUM;");
  }
  return {};
}

bool storage_growth_warning_due(std::int64_t file_bytes, std::chrono::steady_clock::duration open_duration) {
  // Either limit is enough, and a value equal to its limit does not warn. The duration is compared
  // at full precision, so an open half a millisecond over the limit warns although the logged
  // "openMs" shows the limit itself.
  return file_bytes > kStorageGrowthBytes || open_duration > std::chrono::milliseconds(kStorageGrowthOpenMs);
}

// Returns nothing because a failed report must not fail the open; its errors end in the log.
void startup_storage_maintenance(Connection& conn, std::chrono::steady_clock::duration open_duration) {
  run_storage_report(conn, open_duration);
}

}  // namespace qv::database
