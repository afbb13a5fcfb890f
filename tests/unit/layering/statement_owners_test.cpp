// The owners' check reads the statements SQLite prepares, so no way of writing one escapes it: each form
// below, prepared as a statement of the missions family's file, reads or writes a VT book's table and must be
// reported; the family's own statement and a trigger's body must not.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sql/connection.hpp"
#include "database/sql/statement_owners.hpp"
#include "support/ipc_session.hpp"
#include "support/schema_db.hpp"
#include "support/statement_owners.hpp"

namespace unit_layering_statement_owners {
namespace {

using qv::database::Sql;
namespace recorder = qv::database::statement_owners;

constexpr const char* kPlanted = "../src/commands/missions/planted.cpp";

// What the map reports of the statements prepared under the planted file's name, forgotten afterwards so that
// the program's own check at its end does not report them again.
std::vector<std::string> faults_of_planted() {
  std::vector<qv::test_owners::Touch> touches;
  for (const auto& t : recorder::recorded())
    if (t.file == kPlanted) touches.push_back({t.file, t.table, t.write});
  recorder::forget(kPlanted);
  return qv::test_owners::faults(touches);
}

TEST(StatementOwners, EveryFormOfAStatementOnAnotherFamilysTableIsReported) {
  ASSERT_TRUE(recorder::started());
  const std::string books = "cahiers_vt";  // a table name handed in as a value
  struct Case {
    const char* form;
    std::string sql;
    const char* fault;
  } cases[] = {
      {"comma join", "SELECT count(*) FROM missions m, cahiers_vt c", "reads cahiers_vt"},
      {"name handed in as a value", "SELECT id FROM " + books + " WHERE id=?1", "reads cahiers_vt"},
      {"subquery", "SELECT id FROM missions WHERE project_id IN (SELECT project_id FROM cahiers_vt)",
       "reads cahiers_vt"},
      {"common table", "WITH b AS (SELECT id FROM cahiers_vt) SELECT count(*) FROM b", "reads cahiers_vt"},
      {"common table kept apart", "WITH b(k) AS MATERIALIZED (SELECT id FROM cahiers_vt) SELECT k FROM b",
       "reads cahiers_vt"},
      {"view without trigger", "SELECT id FROM planted_books", "reads cahiers_vt"},
      {"join", "SELECT m.id FROM missions m JOIN cahiers_vt c ON c.project_id=m.project_id", "reads cahiers_vt"},
      {"insert from a select", "INSERT INTO missions(id,project_id,payload,updated_at) SELECT id,project_id,payload,"
                               "updated_at FROM cahiers_vt", "reads cahiers_vt"},
      {"update from", "UPDATE missions SET payload=c.payload FROM cahiers_vt c WHERE c.id=missions.id",
       "reads cahiers_vt"},
      {"lower case, quoted name, a write", "delete from \"cahiers_vt\" where id=?1", "writes cahiers_vt"},
  };
  for (const Case& c : cases) {
    auto conn = qv::database::testing::schema_db();
    ASSERT_TRUE(conn.execute_batch("CREATE TEMP VIEW planted_books AS SELECT id FROM cahiers_vt"));
    auto st = conn.prepare(Sql(c.sql, kPlanted));
    ASSERT_TRUE(st) << c.form << ": " << st.error().text();
    const auto found = faults_of_planted();
    ASSERT_EQ(found.size(), 1u) << c.form;
    EXPECT_EQ(found[0], "commands/missions/planted " + std::string(c.fault) + ", a table of cahier_vt") << c.form;
  }
}

// Inside a write, a read of a table its foreign keys link it to is the statement's own, told from SQLite's
// enforcement of the keys (the missions' rows name their project): in a subquery of the values, of the
// condition or of the new value.
TEST(StatementOwners, AReadOfALinkedTableInsideAWriteIsReported) {
  for (const char* sql : {
           "INSERT INTO missions(id,project_id,payload,updated_at) SELECT id,id,'{}','' FROM projects",
           "DELETE FROM missions WHERE project_id IN (SELECT id FROM projects)",
           "UPDATE missions SET payload=(SELECT name FROM projects WHERE id=missions.project_id)",
       }) {
    auto conn = qv::database::testing::schema_db();
    auto st = conn.prepare(Sql(sql, kPlanted));
    ASSERT_TRUE(st) << sql << ": " << st.error().text();
    EXPECT_EQ(faults_of_planted(),
              std::vector<std::string>{"commands/missions/planted reads projects, a table of projects"})
        << sql;
  }
}

// A table without an owner is nobody's: a file of src/ that touches it is reported.
TEST(StatementOwners, ATableWithoutAnOwnerIsRefused) {
  auto conn = qv::database::testing::schema_db();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE planted_unowned(id TEXT PRIMARY KEY)"));
  ASSERT_TRUE(conn.prepare(Sql("SELECT id FROM planted_unowned", kPlanted)));
  EXPECT_EQ(faults_of_planted(),
            std::vector<std::string>{"commands/missions/planted reads planted_unowned, a table without an owner "
                                     "(give it one in tests/support/owners_map.cpp)"});
}

// The replication tables are database/sync's and the profile's binding the account service's: a family's
// statement on them is reported whatever its case, and so is a lower layer's the map gives no line.
TEST(StatementOwners, TheReplicationTablesAndTheBindingHaveTheirOwnersAlone) {
  struct Case {
    const char* file;
    const char* sql;
    std::vector<std::string> faults;
  } cases[] = {
      {kPlanted, "delete from sync_outbox where operation_id=?1",
       {"commands/missions/planted writes sync_outbox, a table of database/sync/"}},
      {kPlanted, "SELECT count(*) FROM Sync_Outbox_Dependencies",
       {"commands/missions/planted reads sync_outbox_dependencies, a table of database/sync/"}},
      {kPlanted, "SELECT account_id FROM cloud_profile_binding",
       {"commands/missions/planted reads cloud_profile_binding, a table of cloud/account/"}},
      {"../src/database/sql/planted.cpp", "SELECT count(*) FROM sync_bases",
       {"database/sql/planted reads sync_bases, a table of database/sync/"}},
      {"../src/database/sql/profile_binding.cpp", "DELETE FROM cloud_profile_binding",
       {"database/sql/profile_binding writes cloud_profile_binding, a table of cloud/account/"}},
      {"../src/database/sync/planted.cpp", "delete from sync_outbox where operation_id=?1", {}},
      {"../src/database/sql/profile_binding.cpp", "SELECT account_id FROM cloud_profile_binding", {}},
      {"../src/cloud/account/planted.cpp", "UPDATE cloud_profile_binding SET device_id=?1", {}},
  };
  for (const Case& c : cases) {
    auto conn = qv::database::testing::schema_db();
    ASSERT_TRUE(conn.prepare(Sql(c.sql, c.file))) << c.sql;
    std::vector<qv::test_owners::Touch> touches;
    for (const auto& t : recorder::recorded())
      if (t.file == c.file) touches.push_back({t.file, t.table, t.write});
    recorder::forget(c.file);
    EXPECT_EQ(qv::test_owners::faults(touches), c.faults) << c.file << ": " << c.sql;
  }
}

// A program a test starts records its statements in the folder the test program names, one file a process,
// which the test program holds to the map at the end of each test.
TEST(StatementOwners, TheProgramATestStartsRecordsItsStatements) {
  namespace fs = std::filesystem;
  const char* folder = std::getenv(recorder::kRecordFolderVariable);
  ASSERT_NE(folder, nullptr);
  qv::test::TempDir home;
  qv::test::run_ipc(home.path(), {qv::test::req("bootstrap")});
  std::map<std::string, std::size_t> offsets;
  bool seen = false;
  for (const auto& t : recorder::read_folder(folder, offsets))
    seen = seen || (t.file.find("src/") != std::string::npos && !t.table.empty() && !t.sql.empty());
  EXPECT_TRUE(seen);
}

// A statement a connection keeps prepared is recorded again for each file that takes it from the cache.
TEST(StatementOwners, AStatementTakenAgainFromTheCacheIsTheNewFilesToo) {
  auto conn = qv::database::testing::schema_db();
  const std::string sql = "SELECT id FROM cahiers_vt";
  ASSERT_TRUE(conn.query_all<std::string>(Sql(sql, "../src/commands/cahier_vt/store.cpp")));
  ASSERT_TRUE(conn.query_all<std::string>(Sql(sql, kPlanted)));
  EXPECT_EQ(faults_of_planted().size(), 1u);
  recorder::forget("../src/commands/cahier_vt/store.cpp");
}

// The procedures' pins and last opens are the procedure family's, written by the procedure cache alone: the
// family reads them, and writes them through the cache's functions only.
TEST(StatementOwners, TheProceduresPreferencesHaveOneWriter) {
  auto conn = qv::database::testing::schema_db();
  constexpr const char* kFamily = "../src/commands/procedure/planted.cpp";
  constexpr const char* kCache = "../src/database/procedure_cache/planted.cpp";
  const char* write = "UPDATE procedure_preferences SET pinned=1 WHERE procedure_id=?1";
  ASSERT_TRUE(conn.prepare(Sql("SELECT pinned FROM procedure_preferences WHERE procedure_id=?1", kFamily)));
  ASSERT_TRUE(conn.prepare(Sql(write, kCache)));
  ASSERT_TRUE(conn.execute_batch(Sql("DELETE FROM procedure_preferences WHERE pinned=0;", kCache)));
  std::vector<qv::test_owners::Touch> touches;
  for (const auto& t : recorder::recorded())
    if (t.file == kFamily || t.file == kCache) touches.push_back({t.file, t.table, t.write});
  EXPECT_EQ(qv::test_owners::faults(touches), std::vector<std::string>{});
  ASSERT_TRUE(conn.prepare(Sql(write, kFamily)));
  touches.clear();
  for (const auto& t : recorder::recorded())
    if (t.file == kFamily) touches.push_back({t.file, t.table, t.write});
  EXPECT_EQ(qv::test_owners::faults(touches),
            std::vector<std::string>{"commands/procedure/planted writes procedure_preferences, a table of procedure"});
  recorder::forget(kFamily);
  recorder::forget(kCache);
}

// The family's own tables, the lower layers' open ones and what a trigger does belong to the statement's
// owner or to the schema: nothing to report.
TEST(StatementOwners, OwnTablesOpenTablesAndTriggersAreNotReported) {
  auto conn = qv::database::testing::schema_db();
  ASSERT_TRUE(conn.execute_batch("CREATE TEMP TRIGGER planted_trigger AFTER DELETE ON missions BEGIN "
                                 "DELETE FROM cahiers_vt WHERE id=old.id; END"));
  for (const char* sql : {"SELECT m.id FROM missions m JOIN mission_saisies s ON s.mission_id=m.id",
                          "DELETE FROM missions WHERE id=?1", "SELECT value FROM settings WHERE key=?1",
                          // The check of the row's project is SQLite's, not the statement's.
                          "INSERT INTO missions(id,project_id,payload,updated_at) VALUES(?1,?2,?3,?4)",
                          "UPDATE missions SET project_id=?2 WHERE id=?1",
                          "INSERT INTO audit_events(id,action,entity_type,created_at) VALUES(?1,?2,?3,?4)"}) {
    auto st = conn.prepare(Sql(sql, kPlanted));
    ASSERT_TRUE(st) << sql << ": " << st.error().text();
    EXPECT_EQ(faults_of_planted(), std::vector<std::string>{}) << sql;
  }
}

}  // namespace
}  // namespace unit_layering_statement_owners
