/*
 * Exercises the storage upkeep that runs when a database is opened: merging duplicate geographic
 * sources, vacuuming free pages, logging size and table reports, and pruning old migration
 * backups. Most tests share a fixture that holds a database with the full schema, insert rows
 * directly, run one upkeep function and then check the remaining rows or the captured log lines.
 * Rows in `local_maintenance` decide whether a one-time step runs again, so tests delete a marker
 * first when they want its step to happen. The vacuum and backup tests use databases of their own.
 */
#include "database/schema/upkeep.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/geo/source_upkeep.hpp"
#include "database/schema/database.hpp"
#include "support/schema_db.hpp"

namespace qv::database {
namespace unit_database_schema_upkeep {

namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::schema_db;
// The merge is the geographic family's step, which the open runs.
using qv::commands::geo::dedupe_geo_sources;
using qv::commands::geo::is_geo_source_referenced;

constexpr std::string_view kTarget = kMaintenanceLogTarget;
constexpr std::string_view kProject = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";

// An event line is exactly the compact JSON text of an object with ascending keys and integer numbers.
void expect_canonical_event(const std::string& message) {
  // With exceptions off, bad text parses to a discarded value, which the object check below
  // rejects. Dumping writes sorted keys without spaces, so a line with unsorted keys or extra
  // blanks differs from its own dump. A float such as 5.0 survives that round trip unchanged,
  // hence the separate check, which looks at top-level values only.
  auto value = nlohmann::json::parse(message, nullptr, false);
  ASSERT_TRUE(value.is_object()) << message;
  EXPECT_EQ(value.dump(), message);
  for (const auto& [key, v] : value.items()) EXPECT_FALSE(v.is_number_float()) << key;
}

// Builds the "level|json" form in which LogCapture returns a line. The json object sorts its keys,
// so callers may list them in any order.
std::string level_and_event(std::string_view level, const nlohmann::json& event) {
  return std::string(level) + "|" + event.dump();
}

// googletest constructs the fixture anew for each test, so each one calls schema_db() for its own
// connection. The one-time merge has already been recorded there, while SetUp removes the table
// report's marker so that this report is due again.
struct Maintenance : ::testing::Test {
  Connection conn = schema_db();

  void SetUp() override {
    // The variable can force a table report and belongs to the whole process, so it is cleared
    // before and after each test. Otherwise a value from the shell or an earlier test would change
    // the counts.
    unsetenv(kStorageReportVariable);
    // With foreign keys off, rows can name projects and other parents that the tests never create.
    ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys=OFF;"));
    // The open that built the schema logged its table report already.
    ASSERT_TRUE(conn.execute("DELETE FROM local_maintenance WHERE name=?1", storage_report_marker()));
  }
  void TearDown() override { unsetenv(kStorageReportVariable); }

  // The hash is whatever text the caller passes and is not computed from the bytes, so copies with
  // equal hashes may differ in size. The insert is positional and depends on the column order of
  // `geo_sources`.
  void source(std::string_view id, std::string_view sha, std::string_view kind, std::size_t size,
              std::string_view project = kProject) {
    std::string bytes(size, 'x');
    ASSERT_TRUE(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf',?3,?4,?5)", id, project, sha, kind,
                             as_blob(bytes)));
  }
  // ASSERT macros return without a value and so cannot be used here. A failed query is recorded by
  // EXPECT and yields an empty list.
  std::vector<std::string> source_ids() {
    auto ids = conn.query_all<std::string>("SELECT id FROM geo_sources ORDER BY id");
    EXPECT_TRUE(ids);
    return ids ? *ids : std::vector<std::string>{};
  }
  // Stores a plan whose JSON holds the id in quotes, for example {"sources":["b"]}, which is the
  // form the reference check searches for.
  void plan_naming(std::string_view source_id) {
    ASSERT_TRUE(conn.execute("INSERT INTO geo_plans VALUES('plan-1',?1,1,?2,'2026-01-01T00:00:00+00:00')", kProject,
                             R"({"sources":[")" + std::string(source_id) + R"("]})"));
  }
};

TEST_F(Maintenance, DuplicatesKeepTheSmallestIdWhenNoneIsReferenced) {
  source("a", "h1", "pdf", 10);
  source("b", "h1", "pdf", 10);
  source("c", "h1", "pdf", 10);
  source("d", "h1", "png", 7);              // another kind: not a duplicate
  source("e", "h1", "pdf", 10, "other-p");  // another project: not a duplicate
  auto removed = dedupe_geo_sources(conn);
  ASSERT_TRUE(removed) << removed.error().diagnostic();
  // The result counts freed bytes, not rows: b and c go, 10 bytes each. Hash, kind and project
  // must all match, so d and e stay.
  EXPECT_EQ(*removed, 20);
  EXPECT_EQ(source_ids(), (std::vector<std::string>{"a", "d", "e"}));
}

TEST_F(Maintenance, DuplicatesKeepEveryReferencedCopy) {
  source("a", "h1", "pdf", 10);
  source("b", "h1", "pdf", 10);
  source("c", "h1", "pdf", 10);
  plan_naming("b");
  auto removed = dedupe_geo_sources(conn);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 20);
  // A reference outranks the smallest id: b stays because the plan names it, and the unreferenced
  // a and c are removed.
  EXPECT_EQ(source_ids(), (std::vector<std::string>{"b"}));
}

TEST_F(Maintenance, ReferencesAreFoundInEveryStoredText) {
  source("s1", "h", "pdf", 1);
  auto referenced = [&] {
    auto r = is_geo_source_referenced(conn, "s1");
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r && *r;
  };
  EXPECT_FALSE(referenced());
  // A longer id that merely contains the text does not count: the quotes are part of the search.
  ASSERT_TRUE(conn.execute("INSERT INTO project_documents VALUES('d1',?1,1,'{\"sourceId\":\"s10\"}','t')", kProject));
  EXPECT_FALSE(referenced());

  struct Place {
    const char* insert;
    const char* undo;
  };
  // Each row holds s1 in one place only. They belong to project 'p' while the source belongs to
  // kProject, so a reference counts whatever project it is in. The chunk row has '{}' as its text
  // and counts through its id column.
  const Place places[] = {
      {"INSERT INTO project_documents VALUES('d2','p',1,'{\"sourceId\":\"s1\"}','t')",
       "DELETE FROM project_documents WHERE id='d2'"},
      {"INSERT INTO geo_plans VALUES('g','p',1,'[\"s1\"]','t')", "DELETE FROM geo_plans WHERE id='g'"},
      {"INSERT INTO geo_plan_history VALUES('op','g',1,'u','[\"s1\"]','t')",
       "DELETE FROM geo_plan_history WHERE operation_id='op'"},
      {"INSERT INTO sync_bases VALUES('geo_plan','e','[\"s1\"]')", "DELETE FROM sync_bases"},
      {"INSERT INTO geo_source_chunks VALUES('p','s1',0,'{}')", "DELETE FROM geo_source_chunks"},
  };
  // Undoing each insert before the next proves that every place is found by itself and not thanks
  // to a row left by an earlier one.
  for (const Place& place : places) {
    ASSERT_TRUE(conn.execute(place.insert)) << place.insert;
    EXPECT_TRUE(referenced()) << place.insert;
    ASSERT_TRUE(conn.execute(place.undo)) << place.undo;
    EXPECT_FALSE(referenced()) << place.undo;
  }
  // The request is '{}', so only the base text of the pending operation can supply the match.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
      "VALUES('o1','e','p','geo_plan','{}','[\"s1\"]','pending','t')"));
  EXPECT_TRUE(referenced());
}

TEST_F(Maintenance, MergeRunsOncePerDatabase) {
  // The open ran the merge on this database already: new duplicates stay.
  source("a", "h1", "pdf", 10);
  source("b", "h1", "pdf", 10);
  ASSERT_TRUE(local_maintenance_marker(conn));
  EXPECT_EQ(source_ids().size(), 2u);

  // Without its marker the merge is due again; it removes b and writes a new marker with a UTC
  // time.
  ASSERT_TRUE(conn.execute("DELETE FROM local_maintenance WHERE name=?1", kGeoSourceDuplicatesMarker));
  ASSERT_TRUE(local_maintenance_marker(conn));
  EXPECT_EQ(source_ids(), (std::vector<std::string>{"a"}));
  auto marker = conn.query_row<std::string>("SELECT done_at FROM local_maintenance WHERE name=?1",
                                            kGeoSourceDuplicatesMarker);
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->ends_with("+00:00")) << *marker;
}

TEST_F(Maintenance, FailedMergeWritesNoMarker) {
  source("a", "h1", "pdf", 10);
  source("b", "h1", "pdf", 10);
  ASSERT_TRUE(conn.execute("DELETE FROM local_maintenance"));
  ASSERT_TRUE(conn.execute_batch("DROP TABLE geo_source_chunks;"));  // the reference check cannot run
  auto r = local_maintenance_marker(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Storage);
  // Failure must leave neither a marker nor a partial merge. A marker here would keep later opens
  // from trying again, with both copies still stored.
  EXPECT_EQ(*conn.query_row<std::int64_t>("SELECT count(*) FROM local_maintenance"), 0);
  EXPECT_EQ(source_ids().size(), 2u);
}

TEST(Vacuum, ThresholdIsSixtyFourMebibytesOfFreePages) {
  // 64 * 1024 * 1024 = 67,108,864, and the bound is inclusive: exactly that many free bytes are
  // due, one byte fewer is not.
  EXPECT_FALSE(vacuum_due(67'108'863));
  EXPECT_TRUE(vacuum_due(67'108'864));
  EXPECT_FALSE(vacuum_due(0));
}

TEST(Vacuum, RunsOnlyPastTheThreshold) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  auto free_pages = [&] { return *conn->query_row<std::int64_t>("SELECT freelist_count FROM pragma_freelist_count"); };
  // The page size has to be set before the first table is created, as it is fixed from then on.
  // The byte calculation further down relies on 4096.
  ASSERT_TRUE(conn->execute_batch("PRAGMA page_size=4096; CREATE TABLE t(b BLOB);"));
  // A few free pages: kept (the exact bound is checked above).
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES(zeroblob(?1))", 4 * 1024 * 1024));
  ASSERT_TRUE(conn->execute("DELETE FROM t"));
  const auto small = free_pages();
  // 4 MiB fills a little over 1024 pages of 4096 bytes, and deleting the row moves them to the
  // free list. This guards against a check that passes merely because nothing was free.
  ASSERT_GT(small, 1000);
  ASSERT_TRUE(vacuum_free_pages(*conn));
  EXPECT_EQ(free_pages(), small);
  // 70 MiB free: vacuumed.
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES(zeroblob(?1))", 70 * 1024 * 1024));
  ASSERT_TRUE(conn->execute("DELETE FROM t"));
  ASSERT_GT(free_pages() * 4096, kVacuumFreeBytesAbove);
  ASSERT_TRUE(vacuum_free_pages(*conn));
  EXPECT_EQ(free_pages(), 0);
}

TEST(StorageGrowth, BoundsAreExclusive) {
  // Either limit is enough alone, and a value equal to its limit does not warn: 1,000,000,000
  // bytes with 5 s stays silent, while one more byte or one more nanosecond warns.
  EXPECT_FALSE(storage_growth_warning_due(1'000'000'000, 5s));
  EXPECT_TRUE(storage_growth_warning_due(1'000'000'001, 0s));
  EXPECT_TRUE(storage_growth_warning_due(0, 5s + 1ns));
  EXPECT_TRUE(storage_growth_warning_due(0, 5001ms));
}

TEST_F(Maintenance, StartupReportEventsAreExactJsonLines) {
  source("a", "h1", "pdf", 10);
  source("b", "h1", "pdf", 12);
  source("c", "h1", "pdf", 12);
  LogCapture log;
  // The merge marker is present, so the three copies stay and are only counted. The first is the
  // one a merge would keep, leaving 2 copies of 12 bytes, 24 in all; the unequal sizes show which
  // copy is left out. The open time of 5001.999 ms is logged cut down to 5001, not rounded.
  startup_storage_maintenance(conn, 5001ms + 999us);

  // The sizes are read after the call, so the comparison also needs the page counts to be the same
  // as when `storage_open` was logged.
  auto stats = conn.query_row<std::int64_t, std::int64_t>(
      "SELECT page_count*page_size, freelist_count*page_size FROM pragma_page_count, pragma_page_size, "
      "pragma_freelist_count");
  ASSERT_TRUE(stats);
  auto [file_bytes, free_bytes] = *stats;
  auto done_at = conn.query_row<std::string>("SELECT done_at FROM local_maintenance WHERE name=?1",
                                             kGeoSourceDuplicatesMarker);
  ASSERT_TRUE(done_at);

  auto opened = log.messages(kTarget, "storage_open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "info|{\"event\":\"storage_open\",\"fileBytes\":" + std::to_string(file_bytes) +
                           ",\"freeBytes\":" + std::to_string(free_bytes) +
                           ",\"geoDuplicateBytesKept\":24,\"geoDuplicateCopiesKept\":2,"
                           "\"geoDuplicatesCleanedAt\":\"" +
                           *done_at + "\",\"openMs\":5001}");

  auto warning = log.messages(kTarget, "storage_growth_warning");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0], "warning|{\"event\":\"storage_growth_warning\",\"fileBytes\":" + std::to_string(file_bytes) +
                            ",\"freeBytes\":" + std::to_string(free_bytes) +
                            ",\"openMs\":5001,\"openThresholdMs\":5000,\"sizeThresholdBytes\":1000000000}");

  auto tables = log.messages(kTarget, "storage_tables");
  ASSERT_EQ(tables.size(), 1u);
  std::string message = tables[0].substr(tables[0].find('|') + 1);
  expect_canonical_event(message);
  auto value = nlohmann::json::parse(message);
  EXPECT_EQ(value["version"], "1.0.3");
  ASSERT_TRUE(value["bytes"].is_array());
  EXPECT_GE(value["bytes"].size(), 1u);
  EXPECT_LE(value["bytes"].size(), 25u);
  for (const auto& row : value["bytes"]) {
    EXPECT_EQ(row.size(), 2u);
    EXPECT_TRUE(row["name"].is_string());
    EXPECT_TRUE(row["bytes"].is_number_integer());
  }
  for (const auto& line : log.messages(kTarget)) expect_canonical_event(line.substr(line.find('|') + 1));
  EXPECT_EQ(*conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM local_maintenance WHERE name=?1)",
                                  storage_report_marker()),
            true);
}

TEST_F(Maintenance, NoGrowthWarningAtExactlyFiveSeconds) {
  LogCapture log;
  startup_storage_maintenance(conn, 5s);
  EXPECT_TRUE(log.messages(kTarget, "storage_growth_warning").empty());
  EXPECT_EQ(log.messages(kTarget, "storage_open").size(), 1u);
}

TEST_F(Maintenance, TableReportOncePerVersionUnlessForced) {
  // Runs the startup step with the variable set or, for null, unset, and returns how many table
  // reports that run logged. Each call has its own LogCapture, so earlier reports are not counted
  // again.
  auto reports = [&](const char* variable) {
    if (variable) setenv(kStorageReportVariable, variable, 1);
    else unsetenv(kStorageReportVariable);
    LogCapture log;
    startup_storage_maintenance(conn, 1ms);
    return log.messages(kTarget, "storage_tables").size();
  };
  // The marker name contains the version, so a new version reports once more. The version is
  // written out in these tests and has to be changed along with it.
  EXPECT_EQ(storage_report_marker(), "storage-report-1.0.3");
  // The order matters: the first run writes the marker that silences the second. Only the exact
  // text "1" overrides the marker, and it does so on every run; "true" and "1 " with a blank do
  // not.
  EXPECT_EQ(reports(nullptr), 1u);
  EXPECT_EQ(reports(nullptr), 0u);
  EXPECT_EQ(reports("true"), 0u);
  EXPECT_EQ(reports("1 "), 0u);
  EXPECT_EQ(reports("1"), 1u);
  EXPECT_EQ(reports("1"), 1u);
}

TEST_F(Maintenance, FailingStepLogsOneErrorAndStops) {
  ASSERT_TRUE(conn.execute_batch("DROP TABLE geo_sources;"));
  LogCapture log;
  startup_storage_maintenance(conn, 1ms);
  auto all = log.messages(kTarget);
  // Counting all lines of the target, not just errors, shows that the failure ended the run before
  // `storage_open` was logged. The report marker stays absent, so the table report is still due at
  // the next open.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], level_and_event("warning", {{"event", "storage_report_error"},
                                                 {"step", "geo_duplicates"},
                                                 {"error", "no such table: geo_sources"},
                                                 {"sqliteCode", "Unknown"},
                                                 {"version", "1.0.3"}}));
  EXPECT_FALSE(*conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM local_maintenance WHERE name=?1)",
                                     storage_report_marker()));
}

TEST_F(Maintenance, BusyDatabaseIsNamedInTheError) {
  // Another connection holds the write lock: saving the report marker fails as busy.
  qv::test::TempDir scratch("maintenance");
  const std::filesystem::path dir = scratch.path();
  auto path = dir / "busy.sqlite";
  {
    auto made = open_database(path);
    ASSERT_TRUE(made) << made.error().diagnostic();
  }
  auto mine = open_connection(path);
  auto other = open_connection(path);
  ASSERT_TRUE(mine && other);
  // A short timeout makes the blocked write fail almost at once instead of waiting for the lock.
  ASSERT_TRUE(mine->set_busy_timeout(std::chrono::milliseconds(1)));
  // Building the file logged the report and set its marker, so it must go for the report to run.
  // This has to come before the other connection takes the lock, or the delete itself would fail
  // as busy.
  ASSERT_TRUE(mine->execute("DELETE FROM local_maintenance WHERE name=?1", storage_report_marker()));
  // BEGIN IMMEDIATE takes the write lock straight away but still lets others read. The reading
  // steps therefore succeed, and the error names the step that writes the marker.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE;"));
  {
    LogCapture log;
    startup_storage_maintenance(*mine, 1ms);
    auto errors = log.messages(kTarget, "storage_report_error");
    ASSERT_EQ(errors.size(), 1u);
    auto value = nlohmann::json::parse(errors[0].substr(errors[0].find('|') + 1));
    EXPECT_EQ(value["step"], "save_report_marker");
    EXPECT_EQ(value["sqliteCode"], "DatabaseBusy");
  }
  ASSERT_TRUE(other->execute_batch("ROLLBACK;"));
}

TEST(MigrationBackups, OpenKeepsTheTwoBestAndLogsTheFreedBytes) {
  qv::test::TempDir scratch("backups");
  const std::filesystem::path dir = scratch.path();
  auto backups = dir / "migration-backups";
  std::filesystem::create_directories(backups);
  // The temporary stream is closed at the end of the statement, so the full size is on disk before
  // the open measures it.
  auto write = [](const std::filesystem::path& p, std::size_t n) { std::ofstream(p) << std::string(n, 'b'); };
  write(backups / "before-v50-11111111-1111-4111-8111-111111111111.sqlite", 100);
  std::filesystem::create_directories(backups / "before-v50-11111111-1111-4111-8111-111111111111.objects");
  write(backups / "before-v50-11111111-1111-4111-8111-111111111111.objects" / "a.pdf", 30);
  write(backups / "before-v52-22222222-2222-4222-8222-222222222222.sqlite", 10);
  write(backups / "before-v52-33333333-3333-4333-8333-333333333333.sqlite", 10);
  write(backups / "before-vX-44444444-4444-4444-8444-444444444444.sqlite", 10);
  write(backups / "before-v49-not-a-uuid.sqlite", 10);

  LogCapture log;
  // Backups are looked for in the folder beside the database file. The log capture has to exist by
  // now, since pruning happens inside this call.
  auto conn = open_database(dir / "quentrovia.sqlite");
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_FALSE(std::filesystem::exists(backups / "before-v50-11111111-1111-4111-8111-111111111111.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(backups / "before-v50-11111111-1111-4111-8111-111111111111.objects"));
  EXPECT_TRUE(std::filesystem::exists(backups / "before-v52-22222222-2222-4222-8222-222222222222.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(backups / "before-v52-33333333-3333-4333-8333-333333333333.sqlite"));
  // Names without a numeric version or a valid UUID are not treated as backups: they are neither
  // deleted nor counted, even where the version, 49, is lower than that of the pruned one.
  EXPECT_TRUE(std::filesystem::exists(backups / "before-vX-44444444-4444-4444-8444-444444444444.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(backups / "before-v49-not-a-uuid.sqlite"));
  auto pruned = log.messages(kTarget, "migration_backups_pruned");
  ASSERT_EQ(pruned.size(), 1u);
  // The v50 backup loses to the two of v52, and its `.objects` folder goes with it: 100 + 30 = 130
  // bytes. The two files with other names are not part of "kept".
  EXPECT_EQ(pruned[0], "info|{\"bytes\":130,\"event\":\"migration_backups_pruned\",\"kept\":2}");
}

}  // namespace
}  // namespace unit_database_schema_upkeep
}  // namespace qv::database
