// The repair series of a push pass runs whole in one transaction: when a later step refuses (here a purged
// file whose copy here was altered), what the earlier steps did (an abandoned start dropped) is rolled back
// with it; when every step passes, a second series changes nothing; a stored receipt that is not JSON counts
// as a receipt without a code, and never stops the series.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/repairs.hpp"
#include "database/schema/database.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"
#include "support/sync_repairs.hpp"

namespace unit_commands_sync_repairs {
namespace {

namespace protocol = qv::protocol;
using nlohmann::json;
using qv::database::Connection;
using qv::repair_test::base_operation;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kSource = "51111111-1111-4111-8111-111111111111";
const std::string kDocument = "61111111-1111-4111-8111-111111111111";
const std::string kBook = "21111111-1111-4111-8111-111111111111";
const std::string kStart = "a1111111-1111-4111-8111-111111111111";
const std::string kChunk = "c0000000-0000-4000-8000-000000000000";

const std::vector<std::uint8_t> kBytes = {'%', 'P', 'D', 'F'};

// The document the stored file belongs to.
protocol::ProjectDocument document() {
  return qv::repair_test::plan_document(kSource, qv::sha256_hex(kBytes), kBytes.size());
}

class RepairSeries : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = qv::database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    ASSERT_TRUE(db->execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES("
        "'00000000-0000-4000-8000-0000000000a1','Jean','Dupont','jdupont','x','technician','t')"));
    ASSERT_TRUE(db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                            "VALUES(?1,'Chantier','N','active','{}','00000000-0000-4000-8000-0000000000a1','t','t')",
                            kProject));
    // A start act that is the only act of its book: the second step drops it.
    protocol::Received act;
    act.event.action.value = protocol::cahier_vt::Start{};
    act.event.id = *protocol::Uuid::parse(qv::new_id());
    act.event.cahier_id = *protocol::Uuid::parse(kBook);
    auto start = base_operation(kStart, kProject, act.event.id.to_string());
    start.payload = protocol::Payload{act};
    insert(kStart, "cahier_vt_act", protocol::operation_to_json(start), "pending", std::nullopt);
    // A purged file an active document still names: the fourth step publishes it again.
    auto chunk = base_operation(kChunk, kProject, protocol::geo::geo_source_chunk_entity_id(*protocol::Uuid::parse(kSource), 0));
    const std::string data = json{{"sourceId", kSource}, {"name", "plan.pdf"}, {"hash", qv::sha256_hex(kBytes)},
                                  {"kind", "pdf"}, {"size", kBytes.size()}, {"index", 0},
                                  {"data", qv::base64_encode(kBytes)}}
                                 .dump();
    chunk.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(data));
    insert(kChunk, "geo_source", protocol::operation_to_json(chunk), "rejected",
           json{{"operationId", kChunk}, {"status", "rejected"}, {"code", "source_purged"}, {"state", nullptr}}.dump());
    ASSERT_TRUE(db->execute(
        "INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", kDocument,
        kProject, qv::json::to_json(document())));
  }
  void insert(const std::string& id, const std::string& kind, const std::string& text, const std::string& status,
              const std::optional<std::string>& receipt) {
    auto r = db->execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
        "VALUES(?1,json_extract(?4,'$.entityId'),?2,?3,?4,?5,?6,'t')",
        id, kProject, kind, text, status, receipt);
    ASSERT_TRUE(r) << r.error().text();
  }
  void store_copy(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,"
                            "'pdf',?4)",
                            kSource, kProject, qv::sha256_hex(kBytes), qv::database::as_blob(bytes)));
  }
  // The series in its own transaction, committed only when every step passed.
  qv::Status series() {
    auto tx = db->transaction();
    if (!tx) return qv::fail(qv::AppError::storage(tx.error().text()));
    TRY(qv::cloud::sync::run_outbox_repairs(*db, qv::system_clock()));
    if (auto done = tx->commit(); !done) return qv::fail(qv::AppError::storage(done.error().text()));
    return {};
  }
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::optional<std::string>>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? r->value_or("<null>") : "<" + r.error().text() + ">";
  }
  std::string tables() { return qv::repair_test::repair_tables(*db); }
  std::optional<Connection> db;
};

TEST_F(RepairSeries, ALaterStepThatRefusesRollsBackTheEarlierOnes) {
  // The copy here no longer matches the size the chunk states.
  store_copy({'%', 'P'});
  const std::string before = tables();
  auto done = series();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "Données de synchronisation invalides ; saisie conservée.");
  // The start the second step had dropped is back, and nothing else moved.
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + kStart + "'"), "pending");
}

TEST_F(RepairSeries, EveryStepPassingRepairsOnceAndTheNextSeriesChangesNothing) {
  store_copy(kBytes);
  auto done = series();
  ASSERT_TRUE(done) << done.error().diagnostic();
  EXPECT_EQ(text("SELECT count(*) FROM sync_outbox WHERE operation_id='" + kStart + "'"), "0");
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + kChunk + "'"), "superseded");
  EXPECT_EQ(text("SELECT count(*) FROM geo_sources"), "2");
  const std::string once = tables();
  ASSERT_TRUE(series());
  EXPECT_EQ(tables(), once);
}

TEST_F(RepairSeries, AReceiptThatIsNotJsonStopsNothing) {
  store_copy(kBytes);
  // A document refused for an incomplete file (its files are checked for purged sources), next to a
  // refused document and a refused chunk whose receipts are not JSON.
  auto refused_document = [&](const std::string& id, const std::optional<std::string>& receipt) {
    // A document of its own: the re-import of the purged file leaves it alone.
    auto op = base_operation(id, kProject, "62222222-2222-4222-8222-222222222222");
    op.payload = protocol::Payload{document()};
    insert(id, "project_document", protocol::operation_to_json(op), "rejected", receipt);
  };
  const std::string incomplete = "d1111111-1111-4111-8111-111111111111";
  refused_document(incomplete,
                   json{{"operationId", incomplete}, {"status", "rejected"}, {"code", "source_incomplete"}}.dump());
  refused_document("d2222222-2222-4222-8222-222222222222", "<html>502</html>");
  const std::string chunk = "c2222222-2222-4222-8222-222222222222";
  auto op = base_operation(chunk, kProject, qv::new_id());
  op.payload = *protocol::read_payload_data(
      protocol::EntityKind::kGeoSource,
      std::string_view(json{{"sourceId", "52222222-2222-4222-8222-222222222222"}, {"name", "x.pdf"},
                            {"hash", std::string(64, 'b')}, {"kind", "pdf"}, {"size", 3}, {"index", 0},
                            {"data", "YWJj"}}
                           .dump()));
  insert(chunk, "geo_source", protocol::operation_to_json(op), "rejected", "<html>502</html>");
  auto done = series();
  ASSERT_TRUE(done) << done.error().diagnostic();
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + chunk + "'"), "rejected");
  EXPECT_EQ(text("SELECT group_concat(status) FROM sync_outbox WHERE kind='project_document'"), "rejected,rejected");
}

}  // namespace

}  // namespace unit_commands_sync_repairs
