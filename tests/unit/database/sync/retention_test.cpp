// The triggers that keep the replication history are written from the kinds' rows when the database opens:
// they let go exactly what the texts the migrations left let go, kind by kind, they are replaced only when
// their text differs, and an open of a database at the current schema leaves them as they are.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/schema/database.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "database/sync/retention.hpp"
#include "support/database_files.hpp"

namespace qv::database {
namespace unit_database_sync_retention {
namespace {

using testing::build_at;

class Retention : public qv::test::ScratchTest {};

constexpr const char* kStatuses[] = {"pending",     "accepted", "conflict",  "blocked",
                                     "quarantined", "rejected", "superseded"};
// The tables a purge marks an entity in, and none.
constexpr const char* kPurgeTables[] = {"",
                                        "cahier_vt_photo_purges",
                                        "battery_test_purges",
                                        "maintenance_sheet_purges",
                                        "cahier_vt_purges",
                                        "fiche_anomalie_purges"};
// Requests that name a book (purged or not, where a photo and an act name it) and a start act, or nothing.
constexpr const char* kRequests[] = {
    R"({"payload":{"data":{}}})",
    R"({"payload":{"data":{"cahierId":"purged-book"}}})",
    R"({"payload":{"data":{"cahierId":"kept-book"}}})",
    R"({"payload":{"data":{"event":{"cahierId":"purged-book","action":{"type":"note"}}}}})",
    R"({"payload":{"data":{"event":{"cahierId":"kept-book","action":{"type":"start"}}}}})",
    R"({"payload":{"data":{"event":{"action":{"type":"start"}}}}})",
};

std::string text_of(Connection& conn, const std::string& sql) {
  auto v = conn.query_row<std::string>(sql);
  EXPECT_TRUE(v) << sql;
  return v ? *v : std::string();
}

// One operation with its receipt for every kind, status, purge marker, request and project (deleted here or
// not); the outbox's other guards are left out of the way (foreign keys off).
void seed(Connection& conn) {
  ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys=OFF;"
                                 "INSERT INTO project_tombstones(project_id) VALUES('gone');"
                                 "BEGIN;"
                                 "INSERT INTO cahier_vt_purges(id,project_id,purged_at) VALUES('purged-book','p','t');"));
  int n = 0;
  for (std::size_t k = 0; k < protocol::kEntityKindCount; ++k)
    for (const char* status : kStatuses)
      for (const char* table : kPurgeTables)
        for (const char* request : kRequests)
          for (const char* project : {"kept", "gone"}) {
            const std::string id = "e" + std::to_string(++n);
            if (*table) {
              // The photos' markers alone name no project.
              const bool photo = std::string_view(table) == "cahier_vt_photo_purges";
              ASSERT_TRUE(conn.execute(std::string("INSERT INTO ") + table +
                                           (photo ? "(id,purged_at) VALUES(?1,'t')" : "(id,project_id,purged_at) VALUES(?1,'p','t')"),
                                       id));
            }
            ASSERT_TRUE(conn.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                                     "created_at) VALUES(?1,?1,?2,?3,?4,?5,'t')",
                                     id, project, protocol::kEntityKindNames[k], request, status));
            ASSERT_TRUE(conn.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) "
                                     "VALUES(?1,'{}','t')",
                                     id));
          }
  ASSERT_TRUE(conn.execute_batch("COMMIT"));
}

// For each operation: whether its receipt may be deleted, and whether the operation may.
std::vector<std::string> what_may_go(Connection& conn) {
  std::vector<std::string> out;
  auto ids = conn.query_all<std::string, std::string, std::string>(
      "SELECT operation_id,kind,project_id FROM sync_outbox ORDER BY sequence");
  EXPECT_TRUE(ids);
  // One transaction around the probes, rolled back: nothing reaches the disk.
  EXPECT_TRUE(conn.execute_batch("BEGIN"));
  for (const auto& [id, kind, project] : *ids) {
    EXPECT_TRUE(conn.execute_batch("SAVEPOINT probe"));
    const bool receipt = conn.execute("DELETE FROM sync_receipt_history WHERE operation_id=?1", id).has_value();
    EXPECT_TRUE(conn.execute_batch("ROLLBACK TO probe"));
    const bool operation = conn.execute("DELETE FROM sync_outbox WHERE operation_id=?1", id).has_value();
    EXPECT_TRUE(conn.execute_batch("ROLLBACK TO probe; RELEASE probe"));
    out.push_back(id + " " + kind + " " + project + (receipt ? " receipt" : "") + (operation ? " operation" : ""));
  }
  EXPECT_TRUE(conn.execute_batch("ROLLBACK"));
  return out;
}

TEST_F(Retention, TheRowsLetGoExactlyWhatTheMigrationsLetGo) {
  const auto path = dir_ / "db.sqlite";
  build_at(path, kSchemaVersion, seed);
  auto conn = open_connection(path);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("PRAGMA foreign_keys=OFF;"));
  const std::string migrated =
      text_of(*conn, "SELECT group_concat(sql,';') FROM sqlite_master WHERE name LIKE 'sync_%_no_delete'");
  const std::vector<std::string> before = what_may_go(*conn);
  ASSERT_FALSE(*retention_triggers_current(*conn));
  {
    auto tx = conn->transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(write_retention_triggers(*conn));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_NE(text_of(*conn, "SELECT group_concat(sql,';') FROM sqlite_master WHERE name LIKE 'sync_%_no_delete'"),
            migrated);
  EXPECT_TRUE(*retention_triggers_current(*conn));
  const std::vector<std::string> after = what_may_go(*conn);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);

  // The probe sees both sides: every operation of a deleted project goes; of the others some go, most stay.
  std::size_t kept = 0, kept_going = 0;
  for (const auto& line : after) {
    const bool goes = line.ends_with(" receipt operation");
    if (line.find(" gone") != std::string::npos) {
      EXPECT_TRUE(goes) << line;
    }
    if (line.find(" kept") == std::string::npos) continue;
    ++kept;
    kept_going += goes;
    // A receipt goes exactly when its operation does.
    EXPECT_EQ(line.find(" receipt") != std::string::npos, line.find(" operation") != std::string::npos) << line;
  }
  EXPECT_GT(kept_going, 0u);
  EXPECT_LT(kept_going, kept / 8);
  // Beyond the deleted project's, each rule lets some of its kind's operations go, and no other kind's.
  for (std::size_t k = 0; k < protocol::kEntityKindCount; ++k) {
    const std::string kind(protocol::kEntityKindNames[k]);
    const ReplicatedKind* row = replicated_kind(kind);
    ASSERT_NE(row, nullptr) << kind;
    std::size_t kept_going = 0;
    for (const auto& line : after) kept_going += line.find(" " + kind + " kept receipt operation") != std::string::npos;
    EXPECT_EQ(kept_going > 0, !row->erasable.empty()) << kind;
  }
}

// A row's conditions name the operation `op`: each trigger names it its own way, and only as a whole word.
TEST(RetentionTexts, TheOperationIsNamedAsEachTriggerNamesIt) {
  // The condition starts the view, behind a letter of the text it was cut from.
  static const std::string kText = "xop.status = 'done' AND shop.id = op.entity_id";
  static const std::string_view kConditions[] = {std::string_view(kText).substr(1)};
  const ReplicatedKind rows[] = {{.kind = protocol::EntityKind::kBatteryTest, .erasable = kConditions}};
  const std::string operation = operation_retention_trigger(rows);
  const std::string receipt = receipt_retention_trigger(rows);
  EXPECT_NE(operation.find("OR (OLD.kind = 'battery_test' AND (OLD.status = 'done' AND shop.id = OLD.entity_id))"),
            std::string::npos)
      << operation;
  EXPECT_NE(receipt.find("OR (o.kind = 'battery_test' AND (o.status = 'done' AND shop.id = o.entity_id))"),
            std::string::npos)
      << receipt;
  // Without a condition a kind's operations go with their project alone.
  const ReplicatedKind none[] = {{.kind = protocol::EntityKind::kBatteryTest}};
  EXPECT_EQ(operation_retention_trigger(none).find("battery_test"), std::string::npos);
}

// The open writes the rows' texts over the migrations' once; an open that finds them leaves the schema as it is.
TEST_F(Retention, TheOpenWritesTheRowsTextsOnce) {
  const auto path = dir_ / "db.sqlite";
  build_at(path, kSchemaVersion);
  const auto schema_version = [&] {
    auto conn = open_connection(path);
    EXPECT_TRUE(conn);
    return conn ? *conn->query_row<std::int64_t>("PRAGMA schema_version") : -1;
  };
  const std::int64_t migrated = schema_version();
  {
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    EXPECT_EQ(text_of(*conn, "SELECT sql FROM sqlite_master WHERE name='sync_operation_no_delete'"),
              operation_retention_trigger(replicated_kinds()));
    EXPECT_EQ(text_of(*conn, "SELECT sql FROM sqlite_master WHERE name='sync_receipt_no_delete'"),
              receipt_retention_trigger(replicated_kinds()));
  }
  const std::int64_t written = schema_version();
  EXPECT_GT(written, migrated);
  ASSERT_TRUE(open_database(path));
  EXPECT_EQ(schema_version(), written);

  // One trigger found with another text (an older build's) is replaced, the other kept.
  {
    auto conn = open_connection(path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("DROP TRIGGER sync_receipt_no_delete; CREATE TRIGGER sync_receipt_no_delete "
                                    "BEFORE DELETE ON sync_receipt_history BEGIN SELECT RAISE(ABORT, 'x'); END;"));
  }
  ASSERT_TRUE(open_database(path));
  auto conn = open_connection(path);
  ASSERT_TRUE(conn);
  EXPECT_EQ(text_of(*conn, "SELECT sql FROM sqlite_master WHERE name='sync_receipt_no_delete'"),
            receipt_retention_trigger(replicated_kinds()));
  EXPECT_TRUE(*retention_triggers_current(*conn));
}

}  // namespace
}  // namespace unit_database_sync_retention
}  // namespace qv::database
