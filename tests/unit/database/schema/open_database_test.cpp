#include "database/schema/database.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "database/sync/history.hpp"
#include "database/sync/sync_light.hpp"
#include "database/schema/migrations.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "support/file_size_limit.hpp"
#include "support/database_files.hpp"

namespace qv::database {
namespace unit_database_schema_open_database {

namespace {

namespace fs = std::filesystem;
using testing::backups_in;
using testing::build_at;
using testing::read_text;
using testing::version_of;

// Captures the log records written while it lives.
class LogCapture {
 public:
  LogCapture() {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%n|%l|%v");
    log::set_sinks({sink_});
  }
  ~LogCapture() { log::set_sinks({}); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

class OpenDatabase : public testing::ScratchTest {
 protected:
  fs::path db() const { return dir_ / "quentrovia.sqlite"; }
};

std::int64_t count(Connection& c, const std::string& sql) {
  auto n = c.query_row<std::int64_t>(sql);
  EXPECT_TRUE(n) << sql << ": " << n.error().text();
  return n ? *n : -1;
}

TEST(Migrations, TableRunsFromOneToSixtyWithoutGaps) {
  auto all = migrations();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSchemaVersion));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].version, static_cast<std::int64_t>(i) + 1);
    EXPECT_FALSE(all[i].script.empty());
  }
}

TEST_F(OpenDatabase, NewFileReachesTheCurrentSchema) {
  LogCapture logs;
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM schema_migrations"), kSchemaVersion);
  EXPECT_EQ(count(*conn, "SELECT min(version) FROM schema_migrations"), 1);
  EXPECT_EQ(count(*conn, "SELECT max(version) FROM schema_migrations"), kSchemaVersion);
  // 46 from the migrations, the 4 marker triggers of the sync lightening, the 19 that keep the listing
  // counters, the one that renumbers the project records index once, the 10 of the procedure search (its
  // blocks, and its stamp), the 3 of the NS1 search, the 8 of the project knowledge archives and their
  // counts, the 2 that renew the stamp of the stored files, the 4 that queue the dossier's documents for
  // their text index and the 3 that keep the texts they name, the 3 that keep the VT books' history entries and
  // the 2 that keep the outbox's dependencies; 41 indexes from the migrations, the 3 of the listing counters, that
  // of the procedure search's blocks, that of the NS1 codes, that of the project knowledge archives, that of the
  // outbox by kind, that of the dossier's index queue, that of the texts by document and that of the outbox's
  // dependencies by the operation they wait for.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 105);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 51);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE type='view'"), 2);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM pragma_foreign_keys WHERE foreign_keys=1"), 1);
  // Applied-at times are RFC 3339 UTC.
  auto applied = conn->query_row<std::string>("SELECT applied_at FROM schema_migrations WHERE version=1");
  ASSERT_TRUE(applied);
  EXPECT_TRUE(std::regex_match(*applied, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)"))) << *applied;

  // Every table of the schema index exists.
  const char* tables[] = {
      "users", "audit_events", "settings", "reference_files", "ite_sheets", "ite_versions", "companies", "projects",
      "sites", "installations", "equipment", "interventions", "document_artifacts", "reference_documents",
      "reference_editions", "reference_relations", "reference_validations", "reference_edition_files",
      "reference_categories", "reference_classification", "reference_validation_permissions", "reference_history",
      "reference_usages", "reference_published_usages", "reference_version_usages", "reference_rule_usages",
      "ns1_catalogs", "ns1_import_tokens", "ns1_materials", "ns1_rows", "ns1_annotations", "ns1_source_links",
      "ns1_requests", "ns1_request_revisions", "ns1_request_lines", "ns1_exports", "ns1_versions",
      "ns1_deleted_requests", "reference_remote_entities", "reference_remote_state", "reference_object_pins",
      "reference_remote_withdrawals", "reference_publication_drafts", "reference_sync_journal_packed",
      "cloud_profile_binding", "sync_outbox", "sync_bases", "sync_cursor", "sync_conflicts", "sync_reconciliation",
      "sync_receipt_history", "geo_plans", "geo_analysis_cache", "geo_sources", "geo_plan_history_packed",
      "geo_source_chunks", "reference_search_blobs", "reference_search_active", "reference_search_fts",
      "reference_search_generation", "knowledge_release_state", "knowledge_releases", "knowledge_scenario_history",
      "project_access_state", "project_access_grants", "project_knowledge_sources", "project_knowledge_passages",
      "project_knowledge_fts", "project_record_sources", "project_record_passages", "project_record_fts",
      "project_model_state", "project_model_releases", "project_model_history", "reference_remote_purges",
      "project_tombstones", "procedure_catalog_cache", "procedure_source_cache", "procedure_sessions",
      "procedure_session_events", "cahiers_vt", "cahier_vt_events", "cahier_vt_photos", "project_documents",
      "project_document_passages", "project_document_fts", "fiches_anomalie", "planning_events", "planning_seen",
      "project_team_cache", "map_features", "cahier_vt_acts", "cable_types", "cable_lives", "cable_settings",
      "cable_life_history", "cahier_vt_photo_purges", "maintenance_sheets", "maintenance_sheet_history",
      "maintenance_settings", "maintenance_sheet_purges", "document_ocr_pages", "safety_documents", "battery_tests",
      "battery_test_purges", "procedure_preferences", "procedure_document_cache", "procedure_image_cache",
      "procedure_image_refs", "fiches_travail", "cahier_vt_purges", "fiche_anomalie_purges", "missions",
      "mission_saisies"};
  for (const char* t : tables) {
    EXPECT_EQ(count(*conn, std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + t + "'"),
              1)
        << t;
  }
  // Seeds.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM cable_types"), 17);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM ns1_catalogs WHERE id='ns1' AND title='Catalogue NS1'"), 1);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_remote_state WHERE id=1"), 1);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM knowledge_release_state WHERE id=1"), 1);

  // A new file is not backed up and has no history to report.
  EXPECT_TRUE(backups_in(dir_).empty());
  EXPECT_EQ(logs.text().find("history_compressed"), std::string::npos);
}

TEST_F(OpenDatabase, InMemoryDatabaseMigratesWithoutBackup) {
  auto conn = open_database(":memory:");
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM schema_migrations"), kSchemaVersion);
  EXPECT_FALSE(fs::exists("migration-backups"));
}

TEST_F(OpenDatabase, StartupDatabaseFollowsTheMode) {
  auto local = open_startup_database(dir_, true);
  ASSERT_TRUE(local) << local.error().diagnostic();
  EXPECT_TRUE(fs::exists(dir_ / "quentrovia.sqlite"));
  EXPECT_EQ(count(*local, "SELECT count(*) FROM schema_migrations"), kSchemaVersion);

  auto central = open_startup_database(dir_ / "central", false);
  ASSERT_TRUE(central) << central.error().diagnostic();
  EXPECT_FALSE(fs::exists(dir_ / "central"));
  auto file = central->query_row<std::string>("SELECT file FROM pragma_database_list WHERE name='main'");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "");  // in memory
}

TEST_F(OpenDatabase, ReopeningAtTheCurrentVersionRunsOnlyTheFixUps) {
  {
    auto conn = open_database(db());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO users VALUES ('u','A','B','ab','h','admin',0,0,'t',NULL,'','');"
        "INSERT INTO projects VALUES ('p','P','1',NULL,'active','{}',1,'u','t','t');"
        "INSERT INTO installations VALUES ('i','p',NULL,'{}',1,'t','t');"
        "INSERT INTO equipment VALUES ('e','p','i','{}',1,'t','t');"
        "INSERT INTO interventions VALUES ('iv','p','i','e','{}',1,'t','t');"
        "INSERT INTO ite_sheets (id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
        "project_id,intervention_id) VALUES ('s1','T','{\"interventionId\":\"iv\",\"keep\":1}','{}','u','u','t','t',"
        "'p','iv');"
        "INSERT INTO ite_sheets (id,title,input_json,result_json,created_by,updated_by,created_at,updated_at) "
        "VALUES ('s2','T','{\"interventionId\":\"old\"}','{}','u','u','t','t');"));
  }
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM schema_migrations"), kSchemaVersion);
  EXPECT_TRUE(backups_in(dir_).empty());
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM interventions"), 0);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM equipment"), 0);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM ite_sheets WHERE intervention_id IS NOT NULL"), 0);
  auto input = conn->query_row<std::string>("SELECT input_json FROM ite_sheets WHERE id='s1'");
  ASSERT_TRUE(input);
  EXPECT_EQ(*input, "{\"keep\":1}");
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM ite_sheets WHERE json_extract(input_json,'$.interventionId') IS NOT NULL"),
            0);
}

// With nothing to fix up, reopening writes nothing: SQLite's file change counter (bytes 24 to 27 of the
// header) stays where the first open left it, so a start commits no journal and no sync.
TEST_F(OpenDatabase, AReopenWithNothingToFixWritesNothing) {
  ASSERT_TRUE(open_database(db()));
  auto change_counter = [&] {
    const std::string bytes = read_text(db());
    return bytes.size() >= 28 ? bytes.substr(24, 4) : std::string();
  };
  const std::string before = change_counter();
  ASSERT_EQ(before.size(), 4u);
  ASSERT_TRUE(open_database(db()));
  EXPECT_EQ(change_counter(), before);
  EXPECT_FALSE(fs::exists(dir_ / "quentrovia.sqlite-journal"));
}

TEST_F(OpenDatabase, EveryOlderVersionMigratesAfterAVerifiedBackup) {
  for (std::int64_t v = 1; v < kSchemaVersion; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    const fs::path folder = dir_ / ("v" + std::to_string(v));
    fs::create_directories(folder);
    const fs::path path = folder / "quentrovia.sqlite";
    build_at(path, v);
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM schema_migrations"), kSchemaVersion);
    // As a new file has them (see above).
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 105);
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 51);

    auto backups = backups_in(folder);
    ASSERT_EQ(backups.size(), 1u);
    const std::string name = backups[0].filename().string();
    EXPECT_TRUE(std::regex_match(
        name, std::regex("before-v" + std::to_string(v) +
                         "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.sqlite")))
        << name;
    EXPECT_EQ(version_of(backups[0]), v);
  }
}

using qv::test::FileSizeLimit;

TEST_F(OpenDatabase, TheBackupIsPrivateAndACopyCutShortNeverPassesForOne) {
  // About 3 MB of rows, so that the copy outgrows the limit below.
  build_at(db(), 56, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                                "INSERT INTO settings SELECT 'k'||i, hex(randomblob(500)) FROM n;"));
  });
  const std::uint64_t size = fs::file_size(db());
  ASSERT_GT(size, 2'000'000u);
  const std::string before = read_text(db());
  const mode_t old_umask = ::umask(0);
  {
    FileSizeLimit full(1'000'000);
    auto failed = open_database(db());
    ASSERT_FALSE(failed);
  }
  // Nothing is left under a backup's name, nor beside it; the database is as it was.
  EXPECT_TRUE(backups_in(dir_).empty()) << backups_in(dir_).front();
  EXPECT_EQ(read_text(db()), before);
  EXPECT_EQ(version_of(db()), 56);

  // Space again: the backup is made, verified, and 0600 under a umask of 000.
  auto conn = open_database(db());
  ::umask(old_umask);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  auto backups = backups_in(dir_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].filename().string().starts_with("before-v56-")) << backups[0];
  EXPECT_EQ(version_of(backups[0]), 56);
  struct stat st {};
  ASSERT_EQ(::stat(backups[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The receipts kept before the rule moved off the text's unique key come through whole: their rows, ids and
// id sequence. Then one row per operation and receipt text still holds for any writer of the file, and the
// history stays immutable.
TEST_F(OpenDatabase, ReceiptsKeepTheirRowsAndOneRowPerOperationAndText) {
  build_at(db(), 60, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO sync_outbox (operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES "
        "('op1','e1','p','k','{}','accepted','t'), ('op2','e2','p','k','{}','accepted','t');"
        "INSERT INTO sync_receipt_history (operation_id,receipt_json,received_at) VALUES "
        "('op1','{\"a\":1}','t1'), ('op1','{\"a\":2}','t2'), ('op2','{\"a\":1}','t3');"
        "UPDATE sqlite_sequence SET seq=9 WHERE name='sync_receipt_history';"));
  });
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  const auto rows = [&] {
    auto text = conn->query_row<std::string>(
        "SELECT group_concat(id||' '||operation_id||' '||receipt_json||' '||received_at,'; ') FROM "
        "(SELECT * FROM sync_receipt_history ORDER BY id)");
    return text ? *text : text.error().text();
  };
  EXPECT_EQ(rows(), R"(1 op1 {"a":1} t1; 2 op1 {"a":2} t2; 3 op2 {"a":1} t3)");
  EXPECT_EQ(count(*conn, "SELECT seq FROM sqlite_sequence WHERE name='sync_receipt_history'"), 9);

  const auto insert = [&](const char* op, const char* text) {
    auto changed = conn->execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) "
                                 "VALUES(?1,?2,'t9')",
                                 std::string(op), std::string(text));
    return changed ? static_cast<std::int64_t>(*changed) : -1;
  };
  EXPECT_EQ(insert("op1", R"({"a":1})"), 0) << "a text the operation already has";
  EXPECT_EQ(insert("op2", R"({"a":1})"), 0);
  EXPECT_EQ(insert("op2", R"({"a":2})"), 1) << "another operation's text";
  EXPECT_EQ(insert("op1", R"({"a":1} )"), 1) << "a text one byte longer";
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sync_receipt_history"), 5);
  EXPECT_EQ(count(*conn, "SELECT max(id) FROM sync_receipt_history"), 11) << "ids go on past the sequence";
  EXPECT_FALSE(conn->execute("UPDATE sync_receipt_history SET received_at='x' WHERE id=1"));
  EXPECT_FALSE(conn->execute("DELETE FROM sync_receipt_history WHERE id=1"));
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sync_receipt_history"), 5);
}

TEST_F(OpenDatabase, ANewerDatabaseIsRefusedUntouched) {
  // A file a later build migrated past this one is refused, one version past or more (that build left its
  // ledger mark, so no version is taken for the earlier build's label table).
  for (std::int64_t version : {kSchemaVersion + 2, kSchemaVersion + 1}) {
    SCOPED_TRACE(version);
    fs::remove(db());
    {
      auto conn = open_database(db());
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->execute("INSERT INTO schema_migrations VALUES (" + std::to_string(version) + ", 'later')"));
    }
    const std::string before = read_text(db());
    auto refused = open_database(db());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::storage(std::string(kNewerVersionMessage)));
    EXPECT_EQ(read_text(db()), before);
    EXPECT_TRUE(backups_in(dir_).empty());
  }
}

// This build's migrations and one more, numbered as the next migration is.
struct NextMigration {
  std::string name;
  std::string script;
  std::vector<Migration> list;
  explicit NextMigration(std::string text = "CREATE TABLE next_migration_probe (id TEXT PRIMARY KEY, text TEXT NOT NULL);")
      : script(std::move(text)) {
    list.assign(migrations().begin(), migrations().end());
    name = std::to_string(kSchemaVersion + 1) + "_next_migration_probe.sql";
    list.push_back({kSchemaVersion + 1, name, script});
  }
};

// A new migration runs once, after a verified backup; the file opens again and again at its version. A file
// of the earlier build whose label table took the number 61 (label table, no ledger mark) is brought back to
// 60 first and then migrated as any other, through this build's own 61; a file this build opened never is.
TEST_F(OpenDatabase, TheNextMigrationAppliesOnceAndTheFileOpensAgainAfterIt) {
  const NextMigration next;
  ASSERT_GT(kSchemaVersion, kRetiredLabelsVersion - 1);
  const auto old_build = [](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        "CREATE TABLE cahier_vt_labels (cahier_id TEXT PRIMARY KEY REFERENCES cahiers_vt(id) ON DELETE CASCADE,"
        " label TEXT NOT NULL, trashed INTEGER NOT NULL);"
        "INSERT INTO settings VALUES ('a','1');"
        "INSERT INTO schema_migrations VALUES (61,'2026-11-01T00:00:00Z');"));
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a file this build opened", [](const fs::path& p) { ASSERT_TRUE(open_database(p)); }},
      {"a file of the earlier build's 61", [&](const fs::path& p) { build_at(p, 60, old_build); }},
      {"a file at 59", [](const fs::path& p) { build_at(p, 59); }},
  };
  // The triggers, views and indexes of a file this build made: the next migration keeps every one.
  const auto objects = [](Connection& c) {
    auto names = c.query_all<std::string>("SELECT name FROM sqlite_master WHERE type IN('trigger','view','index') "
                                          "AND sql IS NOT NULL ORDER BY name");
    EXPECT_TRUE(names);
    return names ? *names : std::vector<std::string>{};
  };
  const qv::test::TempDir reference("next-migration");
  auto made = open_database(reference.path() / "quentrovia.sqlite");
  ASSERT_TRUE(made);
  const auto own = objects(*made);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(db());
    for (int open = 0; open < 3; ++open) {
      auto conn = open_database(db(), next.list);
      ASSERT_TRUE(conn) << "open " << open << ": " << conn.error().diagnostic();
      const auto kept = objects(*conn);
      std::vector<std::string> lost;
      std::set_difference(own.begin(), own.end(), kept.begin(), kept.end(), std::back_inserter(lost));
      EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
      EXPECT_EQ(count(*conn, "SELECT max(version) FROM schema_migrations"), kSchemaVersion + 1);
      EXPECT_EQ(count(*conn, "SELECT count(*) FROM schema_migrations WHERE version=61"), 1);
      EXPECT_EQ(count(*conn, "SELECT count(*) FROM schema_migrations"), kSchemaVersion + 1);
      EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name IN ('next_migration_probe',"
                             "'cahier_vt_labels')"),
                2);
    }
    EXPECT_EQ(backups_in(dir_).size(), 1u);
    // This build then refuses the file as newer.
    auto older = open_database(db());
    ASSERT_FALSE(older);
    EXPECT_EQ(older.error(), AppError::storage(std::string(kNewerVersionMessage)));
  }
}

// What earlier opens laid beside the schema of a file at 60: the derived scripts' triggers (one of them, on the
// outbox, names the acts' table that migration 63 rebuilds, and SQLite checks it at the rename), and a view, a
// trigger and an index of an earlier build that this one no longer lays, naming the tables 61 and 63 rebuild.
// The migration goes through, keeps the rows, and leaves a new file's schema objects (the lightening's markers'
// triggers among them, though the lightening had nothing left to do).
TEST_F(OpenDatabase, WhatEarlierOpensLaidBesideTheSchemaNeverStopsAMigration) {
  build_at(db(), 60, [](Connection& c) {
    ASSERT_TRUE(apply_auxiliary_schema(c));
    // The lightening has run and has nothing left to do: it lays its triggers no more.
    ASSERT_TRUE(lighten_sync_payloads(c));
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES('u1','A','B','ab','x','admin','t');"
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
        "VALUES('p1','Poste','N','active','{}','u1','t','t');"
        "INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES('a1','p1','b1','{}',1);"
        "CREATE VIEW earlier_act_books AS SELECT DISTINCT cahier_id FROM cahier_vt_acts;"
        "CREATE TRIGGER earlier_receipt_note AFTER INSERT ON sync_outbox BEGIN "
        "DELETE FROM sync_receipt_history WHERE 0; END;"
        "CREATE INDEX earlier_acts_project ON cahier_vt_acts(project_id);"));
    ASSERT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE name='cahier_vt_lifted_outbox_insert'"), 1);
  });
  {
    auto conn = open_database(db());
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(count(*conn, "SELECT max(version) FROM schema_migrations"), kSchemaVersion);
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM cahier_vt_acts WHERE id='a1' AND cahier_id='b1'"), 1);
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name IN('earlier_act_books',"
                           "'earlier_receipt_note','earlier_acts_project')"),
              0);
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name='cahier_vt_lifted_outbox_insert'"), 1);
  }
  const auto objects = [](const fs::path& p) {
    auto c = Connection::open(p);
    EXPECT_TRUE(c);
    return *c->query_all<std::string, std::string>(
        "SELECT type,name FROM sqlite_master WHERE type IN('trigger','view','index') ORDER BY name");
  };
  ASSERT_TRUE(open_database(dir_ / "new.sqlite"));
  EXPECT_EQ(objects(db()), objects(dir_ / "new.sqlite"));
}

TEST_F(OpenDatabase, TheRetiredSixtyFirstVersionComesBackToSixtyKeepingItsRowsThenMigrates) {
  // A profile of the earlier build: the 60 migrations, then the label table numbered 61, with rows.
  build_at(db(), 60, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        "CREATE TABLE cahier_vt_labels (cahier_id TEXT PRIMARY KEY REFERENCES cahiers_vt(id) ON DELETE CASCADE,"
        " label TEXT NOT NULL, trashed INTEGER NOT NULL);"
        "INSERT INTO settings VALUES ('a','1'),('b','2');"
        "INSERT INTO schema_migrations VALUES (61,'2026-11-01T00:00:00Z');"));
  });
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(count(*conn, "SELECT max(version) FROM schema_migrations"), kSchemaVersion);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM settings WHERE key IN ('a','b')"), 2);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name='cahier_vt_labels'"), 1);
  // Then migrated as any file at 60: backed up once; the next open is a plain one.
  EXPECT_EQ(backups_in(dir_).size(), 1u);
  conn = Result<Connection>(std::unexpected(AppError::storage("closed")));
  auto again = open_database(db());
  ASSERT_TRUE(again) << again.error().diagnostic();
  EXPECT_EQ(count(*again, "SELECT max(version) FROM schema_migrations"), kSchemaVersion);
}

// A migration that meets a cause the user must act on (here a full disk: the file may grow no more) says that
// cause, as any other save does, not that the migration cannot be applied: freeing space is the way on.
TEST_F(OpenDatabase, AMigrationThatMeetsAFullDiskSaysSo) {
  const NextMigration full(
      "PRAGMA max_page_count=1; CREATE TABLE next_migration_probe (text TEXT);"
      "INSERT INTO next_migration_probe VALUES (zeroblob(1000000));");
  ASSERT_TRUE(open_database(db()));
  auto failed = open_database(db(), full.list);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::storage(std::string(kDiskFullMessage)));
  EXPECT_EQ(version_of(db()), kSchemaVersion);
  EXPECT_EQ(backups_in(dir_).size(), 1u);
}

TEST_F(OpenDatabase, AFailingScriptLeavesTheOldVersionAndTheBackup) {
  // Migration 57 creates procedure_preferences: a table of that name already there makes it fail.
  build_at(db(), 56, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch("CREATE TABLE procedure_preferences (x);"));
  });
  auto failed = open_database(db());
  ASSERT_FALSE(failed);
  EXPECT_EQ(version_of(db()), 56);
  auto backups = backups_in(dir_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].filename().string().substr(0, 11), "before-v56-");
  // Said as a migration that could not be applied, naming the backup; the start shows it as it stands.
  EXPECT_EQ(failed.error(),
            AppError::storage("Mise à jour des données impossible : la base n’a pas pu être convertie pour cette version "
                              "de Quentrovia Studio. Elle est conservée telle qu’elle était, et une sauvegarde en a été "
                              "faite avant la tentative : « " + backups[0].string() + " ». Réinstallez la version "
                              "précédente de Quentrovia Studio, puis transmettez le journal de l’application à "
                              "l’assistance."));
  EXPECT_TRUE(names_cause(failed.error()));
  EXPECT_EQ(version_of(backups[0]), 56);
  // Nothing of scripts 57 and later was kept.
  auto conn = Connection::open(db());
  ASSERT_TRUE(conn);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name='fiches_travail'"), 0);
}

// A migration that fails at every start (the user tries again, as the start window suggests) keeps the best
// backups only, and the one each refusal names is always there; a full disk the same.
TEST_F(OpenDatabase, AMigrationThatKeepsFailingKeepsABoundedNumberOfBackups) {
  build_at(db(), 56, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch("CREATE TABLE procedure_preferences (x);"));
  });
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto failed = open_database(db());
    ASSERT_FALSE(failed);
    const auto backups = backups_in(dir_);
    ASSERT_LE(backups.size(), 2u) << attempt;
    bool named = false;
    for (const auto& b : backups) named = named || failed.error().message().find(b.string()) != std::string::npos;
    EXPECT_TRUE(named) << failed.error().message();
    EXPECT_EQ(version_of(db()), 56);
  }
  // Two backups of a later version rank first: the one the refusal names still stays.
  for (int i = 0; i < 2; ++i)
    std::ofstream(dir_ / "migration-backups" / ("before-v60-" + new_id() + ".sqlite")) << "copie";
  {
    auto failed = open_database(db());
    ASSERT_FALSE(failed);
    bool named = false;
    for (const auto& b : backups_in(dir_)) named = named || failed.error().message().find(b.string()) != std::string::npos;
    EXPECT_TRUE(named) << failed.error().message();
  }

  const NextMigration full(
      "PRAGMA max_page_count=1; CREATE TABLE next_migration_probe (text TEXT);"
      "INSERT INTO next_migration_probe VALUES (zeroblob(1000000));");
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  ASSERT_TRUE(open_database(db()));
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto failed = open_database(db(), full.list);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::storage(std::string(kDiskFullMessage)));
  }
  EXPECT_EQ(backups_in(dir_).size(), 2u);
}

TEST_F(OpenDatabase, ForeignKeyViolationsRollBackEveryOpen) {
  {
    auto conn = open_database(db());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("PRAGMA foreign_keys=OFF;"
                                    "INSERT INTO geo_plans VALUES ('plan','missing-project',1,'{}','t');"));
  }
  auto failed = open_database(db());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::storage(std::string(kForeignKeyMessage)));
}

TEST_F(OpenDatabase, ReferenceObjectsAreCopiedBesideTheBackup) {
  build_at(db(), 40);
  fs::create_directories(dir_ / "reference-objects" / "nested");
  testing::write_text(dir_ / "reference-objects" / "aa11", "first object");
  testing::write_text(dir_ / "reference-objects" / "bb22", std::string(100000, 'z'));
  testing::write_text(dir_ / "reference-objects" / "nested" / "cc33", "not copied");
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  auto backups = backups_in(dir_);
  ASSERT_EQ(backups.size(), 2u);  // the backup and its companion folder
  fs::path companion = backups[0].extension() == ".objects" ? backups[0] : backups[1];
  fs::path backup = backups[0].extension() == ".sqlite" ? backups[0] : backups[1];
  EXPECT_EQ(companion.stem(), backup.stem());
  EXPECT_EQ(read_text(companion / "aa11"), "first object");
  EXPECT_EQ(read_text(companion / "bb22"), std::string(100000, 'z'));
  EXPECT_FALSE(fs::exists(companion / "nested"));
}

TEST_F(OpenDatabase, AnUnreadableReferenceObjectStopsTheOpenBeforeAnyScript) {
  build_at(db(), 40);
  fs::create_directories(dir_ / "reference-objects");
  fs::create_symlink(dir_ / "nowhere", dir_ / "reference-objects" / "dangling");
  auto failed = open_database(db());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::storage(std::string(kPdfBackupMessage)));
  EXPECT_EQ(version_of(db()), 40);
}

TEST_F(OpenDatabase, HistoriesArePackedWhenVersion52Migrates) {
  std::vector<std::string> docs = {"{\"a\":1}", std::string("{\"big\":\"") + std::string(5000, 'x') + "\"}",
                                   "{\"plan\":\"é\"}"};
  build_at(db(), 52, [&](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO users VALUES ('u','A','B','ab','h','admin',0,0,'t',NULL,'','');"
        "INSERT INTO projects VALUES ('p','P','1',NULL,'active','{}',1,'u','t','t');"
        "INSERT INTO geo_plans VALUES ('plan','p',3,'{}','t');"));
    for (std::size_t i = 0; i < docs.size(); ++i) {
      ASSERT_TRUE(c.execute("INSERT INTO geo_plan_history VALUES (?1,'plan',?2,'u',?3,'t')", "op" + std::to_string(i),
                            static_cast<std::int64_t>(i + 1), docs[i]));
    }
    ASSERT_TRUE(c.execute("INSERT INTO reference_sync_journal VALUES (1,'d',?1,'installed','t',NULL)",
                          as_blob(std::string_view("payload bytes"))));
  });
  LogCapture logs;
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();

  auto read_back = conn->query_all<std::string>("SELECT document_json FROM geo_plan_history ORDER BY revision");
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(*read_back, docs);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM geo_plan_history_packed WHERE typeof(document_json)='blob' "
                         "AND substr(document_json,1,8)=CAST('QVSHIST1' AS BLOB)"),
            3);
  EXPECT_NE(testing::sql_error(*conn, "UPDATE geo_plan_history SET revision=9"), "");
  auto payload = conn->query_row<Blob>("SELECT payload FROM reference_sync_journal WHERE version=1");
  ASSERT_TRUE(payload);
  EXPECT_EQ(std::string(payload->begin(), payload->end()), "payload bytes");

  const std::string text = logs.text();
  EXPECT_NE(text.find("quentrovia_studio_lib::database|info|{\"event\":\"history_compressed\",\"originalBytes\":"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"versionsRetained\":4}"), std::string::npos) << text;
}

TEST_F(OpenDatabase, PackedJournalUpdatesKeepUnchangedBytes) {
  auto conn = open_database(db());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute("INSERT INTO reference_sync_journal VALUES (7,'d',?1,'authenticated','t',?2)",
                            as_blob(std::string_view("signed catalogue")), as_blob(std::string_view("envelope"))));
  auto before = conn->query_row<Blob, Blob>("SELECT payload, signed_envelope FROM reference_sync_journal_packed");
  ASSERT_TRUE(before);
  ASSERT_TRUE(conn->execute("UPDATE reference_sync_journal SET state='installed' WHERE version=7"));
  auto after = conn->query_row<Blob, Blob>("SELECT payload, signed_envelope FROM reference_sync_journal_packed");
  ASSERT_TRUE(after);
  EXPECT_EQ(*before, *after);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_sync_journal WHERE state='installed'"), 1);
  ASSERT_TRUE(conn->execute("UPDATE reference_sync_journal SET payload=?1 WHERE version=7",
                            as_blob(std::string_view("new catalogue"))));
  auto changed = conn->query_row<Blob>("SELECT payload FROM reference_sync_journal WHERE version=7");
  EXPECT_EQ(std::string(changed->begin(), changed->end()), "new catalogue");
  ASSERT_TRUE(conn->execute("DELETE FROM reference_sync_journal WHERE version=7"));
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_sync_journal_packed"), 0);
}

TEST_F(OpenDatabase, DataStepsOfOlderScripts) {
  // Migration 5 (company authors), 8 (library conversion) and 16 (receipts) on data written before them.
  build_at(db(), 4, [](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO users VALUES ('u1','A','B','ab','h','admin',0,0,'t',NULL),"
        "                         ('u2','C','D','cd','h','admin',0,0,'t',NULL);"
        "INSERT INTO companies VALUES ('c1','Acme','acme',NULL,1,'t','t');"
        "INSERT INTO audit_events VALUES ('e2','u2','company_saved','company','c1',NULL,NULL,'2024-01-02T00:00:00+00:00'),"
        "                                ('e1','u1','company_saved','company','c1',NULL,NULL,'2024-01-01T00:00:00+00:00'),"
        "                                ('e0','u2','company_deleted','company','c1',NULL,NULL,'2023-01-01T00:00:00+00:00');"
        "INSERT INTO reference_files VALUES"
        " ('f2','A','Titre A','1','2020','document','Signalisation',3,'" + std::string(64, 'a') + "','a.pdf','n1',"
        "  'pending_review','u1','t1'),"
        " ('f1','A','Titre A v2','2','2021','document','Signalisation',3,'" + std::string(64, 'b') + "','b.pdf','n2',"
        "  'pending_review','u2','t2'),"
        " ('f3','A','Titre A bis','1','2020','document','',3,'" + std::string(64, 'c') + "','c.pdf','n3',"
        "  'pending_review','u1','t3');"));
  });
  {
    auto c = open_connection(db());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute_batch("PRAGMA foreign_keys=OFF; BEGIN;"));
    ASSERT_TRUE(apply_migrations(*c, 4, 15));
    ASSERT_TRUE(c->execute_batch(
        "INSERT INTO sync_outbox (operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at)"
        " VALUES ('op1','e','p','k','{}','accepted','{\"r\":1}','2024-05-01T00:00:00+00:00'),"
        "        ('op2','e','p','k','{}','pending',NULL,'2024-05-02T00:00:00+00:00');"
        "COMMIT;"));
  }
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  auto author = conn->query_row<std::optional<std::string>>("SELECT created_by FROM companies WHERE id='c1'");
  EXPECT_EQ(author->value_or(""), "u1");

  // One document per number and kind, one edition per version, each linked to its files.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_documents"), 1);
  auto doc = conn->query_row<std::string, std::string>("SELECT id, title FROM reference_documents");
  EXPECT_EQ(std::get<0>(*doc), "f1");
  EXPECT_EQ(std::get<1>(*doc), "Titre A v2");
  auto editions = conn->query_all<std::string, std::string>("SELECT id, label FROM reference_editions ORDER BY label");
  ASSERT_TRUE(editions);
  ASSERT_EQ(editions->size(), 2u);
  EXPECT_EQ((*editions)[0], std::make_tuple(std::string("f2"), std::string("1")));
  EXPECT_EQ((*editions)[1], std::make_tuple(std::string("f1"), std::string("2")));
  auto links = conn->query_all<std::string, std::string>(
      "SELECT edition_id, file_id FROM reference_edition_files ORDER BY edition_id, file_id");
  ASSERT_TRUE(links);
  EXPECT_EQ(links->size(), 3u);
  auto metadata = conn->query_row<std::string>("SELECT metadata_json FROM reference_editions WHERE id='f2'");
  EXPECT_EQ(*metadata,
            "{\"coverVersion\":\"1\",\"versionDate\":\"2020\",\"nature\":\"document\",\"provenance\":"
            "\"Import local antérieur — métadonnées conservées\",\"notes\":\"n1\"}");
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_categories WHERE kind='tag' AND name='Signalisation' "
                         "AND id='f1'"),
            1);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_classification WHERE document_id='f1'"), 1);

  auto receipts = conn->query_all<std::string, std::string>(
      "SELECT operation_id, received_at FROM sync_receipt_history ORDER BY id");
  ASSERT_TRUE(receipts);
  ASSERT_EQ(receipts->size(), 1u);
  EXPECT_EQ((*receipts)[0], std::make_tuple(std::string("op1"), std::string("2024-05-01T00:00:00+00:00")));
}

TEST_F(OpenDatabase, RebuiltTablesKeepTheirRowsAndReferences) {
  // Rows written at version 12 live through the rebuilds of migrations 13, 17, 18 and 46, and every
  // reference into a rebuilt table still satisfies the foreign-key check of the open.
  const std::string sha(64, 'e');
  build_at(db(), 12, [&](Connection& c) {
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO users VALUES ('u','A','B','ab','h','admin',0,0,'t',NULL,'','');"
        "INSERT INTO reference_files VALUES ('f','N','T','1','d','document','',1,'" + sha +
        "','o','n','pending_review','u','t');"
        "INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at)"
        " VALUES ('d','N','T','u','t','u','t');"
        "INSERT INTO reference_editions (id,document_id,label,created_by,created_at,updated_by,updated_at)"
        " VALUES ('e','d','1','u','t','u','t');"
        "INSERT INTO reference_edition_files VALUES ('e','f');"
        "INSERT INTO ns1_versions VALUES ('nv','ns1','e','f','s','{}',1,'published',1,'{}','{}','u','t');"
        "INSERT INTO ns1_rows VALUES ('row','nv',NULL,'k','d','n','m','c','f','s','{}');"));
  });
  {
    // Plan sources as version 45 stored them, then the rest of the scripts.
    auto c = open_connection(db());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute_batch("PRAGMA foreign_keys=OFF; BEGIN;"));
    ASSERT_TRUE(apply_migrations(*c, 12, 45));
    ASSERT_TRUE(c->execute_batch("INSERT INTO projects VALUES ('p','P','1',NULL,'active','{}',1,'u','t','t');"
                                 "INSERT INTO geo_sources VALUES ('g','p','plan.pdf','" + sha + "','pdf',x'0102');"
                                 "COMMIT;"));
  }
  auto conn = open_database(db());
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_files"), 1);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM reference_edition_files"), 1);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM ns1_versions WHERE created_by='u'"), 1);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM geo_sources WHERE bytes=x'0102'"), 1);
  // The re-created triggers guard the rebuilt tables again.
  EXPECT_EQ(testing::sql_error(*conn, "UPDATE ns1_versions SET payload='x'"), "Immutable published catalog");
  EXPECT_EQ(testing::sql_error(*conn, "UPDATE reference_editions SET label='2'"), "Edition used by NS1 is immutable");
  EXPECT_EQ(testing::sql_error(*conn, "DELETE FROM reference_files"), "Referenced file");
  // A local extraction and its official copy coexist; two official copies do not.
  EXPECT_EQ(testing::sql_error(*conn, "INSERT INTO ns1_versions VALUES "
                                      "('o1','ns1','e','f','s','{}',1,'draft',1,'{}','{}',NULL,'t')"),
            "");
  EXPECT_NE(testing::sql_error(*conn, "INSERT INTO ns1_versions VALUES "
                                      "('o2','ns1','e','f','s','{}',1,'draft',1,'{}','{}',NULL,'t')"),
            "");
  // A damaged packed row is never read as partial data.
  ASSERT_TRUE(conn->execute_batch("INSERT INTO geo_plans VALUES ('plan','p',1,'{}','t');"
                                  "INSERT INTO geo_plan_history VALUES ('op','plan',1,'u','{\"a\":1}','t');"
                                  "UPDATE geo_plan_history_packed SET document_json=substr(document_json,1,52);"));
  auto damaged = conn->query_row<std::string>("SELECT document_json FROM geo_plan_history");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text(), kHistoryInvalidMessage);
}

TEST_F(OpenDatabase, ScriptsThatEmptyTheSyncCursor) {
  for (std::int64_t v : {55, 57, 59}) {
    SCOPED_TRACE(v);
    const fs::path folder = dir_ / std::to_string(v);
    fs::create_directories(folder);
    build_at(folder / "db.sqlite", v,
             [](Connection& c) { ASSERT_TRUE(c.execute("INSERT INTO sync_cursor VALUES (1,'{\"at\":5}')")); });
    auto conn = open_database(folder / "db.sqlite");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM sync_cursor"), 0);
  }
}

}  // namespace
}  // namespace unit_database_schema_open_database
}  // namespace qv::database
