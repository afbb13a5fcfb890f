// The local side of the sync engine on a migrated in-memory profile bound to a central account, fed with
// receipts and states directly: push selection, receipt application, conflicts and their resolution, the
// acknowledgement of a server restore. A refused call leaves the replication tables byte for byte as they
// were.

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
#include "database/schema/database.hpp"
#include "database/schema/migrations.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/encoding.hpp"
#include "domain/clock.hpp"
#include "domain/json/json.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"

namespace qv::cloud::sync {
namespace unit_cloud_sync_engine {

namespace {

using database::Connection;
using nlohmann::json;
namespace protocol = qv::protocol;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kSheet = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const std::string kOther = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";
const std::string kInvalid = "Données de synchronisation invalides ; saisie conservée.";

json sheet(const std::string& repere) {
  return {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "2025-01-01T00:00:00Z"},
          {"repere", repere}};
}

protocol::Payload maintenance(const std::string& repere, bool deleted = false) {
  return protocol::Payload{protocol::FicheMaintenance{sheet(repere), deleted}};
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + kAccount +
         "','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste','N','active','{}','" + kAccount + "','t','t')");
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization +
         "','" + kDevice + "')");
    exec("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
         "VALUES('" + kProject + "',1,1,0,4102444800,'responsable')");
  }
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::string>(sql);
    return r ? *r : "<" + r.error().text() + ">";
  }
  // The whole content of the replication tables, to compare before and after a refused call.
  std::string dump() {
    std::string out;
    for (const char* sql :
         {"SELECT group_concat(sequence||operation_id||status||coalesce(receipt_json,''),'|') FROM sync_outbox",
          "SELECT group_concat(kind||entity_id||state_json,'|') FROM sync_bases",
          "SELECT group_concat(operation_id||coalesce(resolved_by,''),'|') FROM sync_conflicts",
          "SELECT group_concat(operation_id||receipt_json,'|') FROM sync_receipt_history"}) {
      auto r = db->query_row<std::optional<std::string>>(sql);
      out += (r && *r ? **r : std::string()) + "\n";
    }
    return out;
  }
  // Queues a maintenance change of `entity`; answers its operation id.
  std::string queue(const std::string& entity, const std::string& repere, bool deleted = false) {
    auto r = database::enqueue_entity_operation(*db, kProject, entity, maintenance(repere, deleted), std::nullopt,
                                                std::nullopt, clock);
    EXPECT_TRUE(r) << (r ? "" : r.error().diagnostic());
    return text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1");
  }
  protocol::State state(const std::string& entity, std::int64_t revision, protocol::Payload payload,
                        const std::string& project = kProject) {
    protocol::State s;
    s.entity_id = *protocol::Uuid::parse(entity);
    s.project_id = *protocol::Uuid::parse(project);
    s.revision = revision;
    s.payload = std::move(payload);
    s.author_id = *protocol::Uuid::parse("cccccccc-cccc-4ccc-8ccc-cccccccccccc");
    s.author_name = "Anne ROUX";
    s.device_id = *protocol::Uuid::parse(kDevice);
    s.operation_id = *protocol::Uuid::parse("dddddddd-dddd-4ddd-8ddd-dddddddddddd");
    s.accepted_at = "2025-03-01T10:00:00+00:00";
    return s;
  }
  protocol::Receipt receipt(const std::string& operation, std::string status,
                            std::optional<protocol::State> with = std::nullopt,
                            std::optional<std::string> code = std::nullopt) {
    return protocol::Receipt{*protocol::Uuid::parse(operation), std::move(status), std::move(code), std::move(with)};
  }
  // One receipt in its own transaction, as the sync cycle applies a reply.
  Status apply(const protocol::Receipt& r) {
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(apply_sync_receipt(*db, r, clock));
    TRY(tx.commit());
    return {};
  }
  Status resolve(const std::string& operation, const std::string& choice, std::int64_t revision) {
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(resolve_sync_conflict(*db, operation, choice, revision, clock));
    TRY(tx.commit());
    return {};
  }
  std::vector<std::string> batch_ids() {
    auto batch = list_pushable_operations(*db);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error().diagnostic());
    std::vector<std::string> out;
    if (batch)
      for (const auto& op : batch->operations) out.push_back(op.operation_id.to_string());
    return out;
  }

  ManualClock clock{1'741'608'000};
  std::optional<Connection> db;
};

TEST_F(Engine, PushSelectionTakesPendingAndReadyBlockedRowsInQueueOrder) {
  EXPECT_TRUE(batch_ids().empty());
  const std::string first = queue(kSheet, "P1");
  const std::string second = queue(kSheet, "P2");  // depends on the first
  exec("UPDATE sync_outbox SET status='blocked' WHERE operation_id='" + second + "'");
  EXPECT_EQ(batch_ids(), std::vector<std::string>{first});
  ASSERT_TRUE(apply(receipt(first, "accepted", state(kSheet, 1, maintenance("P1")))));
  EXPECT_EQ(batch_ids(), std::vector<std::string>{second});
  // Settled rows are never pushed again.
  exec("UPDATE sync_outbox SET status='quarantined' WHERE operation_id='" + second + "'");
  EXPECT_TRUE(batch_ids().empty());
}

// The rows a push takes, whatever order the rows and their dependencies were written in: the pending ones and the
// blocked ones whose dependency is accepted, merged in queue order; a blocked row whose dependency waits, was
// refused or is not here stays, and so does a settled row. The same once the dependencies are taken again from
// the stored requests (a profile queued before they were kept beside the outbox).
TEST_F(Engine, BlockedRowsGoOnceTheirDependencyIsAcceptedWhateverOrderTheyCameIn) {
  struct Row {
    std::string name, status;
    std::optional<std::string> dependency;
    bool taken;
  };
  const std::vector<Row> rows = {
      {"accepted", "accepted", std::nullopt, false},
      {"pending", "pending", std::nullopt, true},
      {"blocked-on-accepted", "blocked", "accepted", true},
      {"blocked-on-pending", "blocked", "pending", false},
      {"blocked-on-unknown", "blocked", "unknown", false},
      {"blocked-on-later", "blocked", "later", true},
      {"blocked-on-rejected", "blocked", "rejected", false},
      {"superseded-on-accepted", "superseded", "accepted", false},
      {"pending-on-pending", "pending", "pending", true},
      {"rejected", "rejected", std::nullopt, false},
      {"later", "accepted", std::nullopt, false},
  };
  std::map<std::string, std::string> ids;
  const auto id_of = [&](const std::string& name) {
    auto [at, added] = ids.emplace(name, "");
    if (added) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "eeeeeeee-0000-4000-8000-%012zu", ids.size());
      at->second = buf;
    }
    return at->second;
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    protocol::Operation op;
    op.operation_id = *protocol::Uuid::parse(id_of(row.name));
    op.organization_id = *protocol::Uuid::parse(kOrganization);
    op.project_id = *protocol::Uuid::parse(kProject);
    op.entity_id = op.operation_id;
    if (row.dependency) op.dependency = *protocol::Uuid::parse(id_of(*row.dependency));
    op.payload = maintenance(row.name);
    exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('" +
         op.operation_id.to_string() + "','" + op.entity_id.to_string() + "','" + kProject + "','fiche_maintenance','" +
         protocol::operation_to_json(op) + "','" + row.status + "','t')");
    if (row.taken) expected.push_back(op.operation_id.to_string());
  }
  EXPECT_EQ(batch_ids(), expected);

  exec("DROP TRIGGER sync_outbox_dependencies_insert; DROP TABLE sync_outbox_dependencies;");
  ASSERT_TRUE(database::apply_auxiliary_schema(*db));
  EXPECT_EQ(batch_ids(), expected);
  // The table alone lost, its triggers still there: filled again the same way.
  exec("DROP TABLE sync_outbox_dependencies;");
  ASSERT_TRUE(database::apply_auxiliary_schema(*db));
  EXPECT_EQ(batch_ids(), expected);

  // Its dependency accepted, a blocked row goes, in its place in the queue.
  exec("UPDATE sync_outbox SET status='accepted' WHERE operation_id='" + id_of("pending") + "'");
  EXPECT_EQ(batch_ids(), (std::vector<std::string>{id_of("blocked-on-accepted"), id_of("blocked-on-pending"),
                                                   id_of("blocked-on-later"), id_of("pending-on-pending")}));
}

TEST_F(Engine, APushBatchHoldsAtMostThirtyTwoOperations) {
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    const std::string entity = "aaaaaaaa-aaaa-4aaa-8aaa-" + std::string(10, '0') + (i < 10 ? "0" : "") + std::to_string(i);
    ids.push_back(queue(entity, "P" + std::to_string(i)));
  }
  ids.resize(32);
  EXPECT_EQ(batch_ids(), ids);
}

// A heavy operation over the large size travels alone: not behind an ordinary one, and nothing after it.
TEST_F(Engine, AHeavyOperationTravelsAloneAtTheHeadOfTheNextBatch) {
  const std::string first = queue(kSheet, "P1");
  protocol::Operation heavy;
  heavy.operation_id = *protocol::Uuid::parse("eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee");
  heavy.organization_id = *protocol::Uuid::parse(kOrganization);
  heavy.project_id = *protocol::Uuid::parse(kProject);
  heavy.entity_id = *protocol::Uuid::parse(kOther);
  heavy.payload = protocol::Payload{protocol::BatteryTest{json{{"notes", std::string(1'200'000, 'x')}}, false}};
  const std::string text = protocol::operation_to_json(heavy);
  ASSERT_GT(text.size(), kLargeOperationBytes);
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('" +
       heavy.operation_id.to_string() + "','" + kOther + "','" + kProject + "','battery_test','" + text +
       "','pending','t')");
  const std::string last = queue("cccccccc-0000-4000-8000-000000000001", "P3");
  EXPECT_EQ(batch_ids(), std::vector<std::string>{first});
  ASSERT_TRUE(apply(receipt(first, "accepted", state(kSheet, 1, maintenance("P1")))));
  EXPECT_EQ(batch_ids(), std::vector<std::string>{heavy.operation_id.to_string()});
  exec("UPDATE sync_outbox SET status='accepted' WHERE operation_id='" + heavy.operation_id.to_string() + "'");
  EXPECT_EQ(batch_ids(), std::vector<std::string>{last});
}

// A document waits while the platform does not hold its file whole, or holds it as purged.
TEST_F(Engine, ADocumentWaitsForItsFileOnThePlatform) {
  const std::string bytes = "contenu du plan";
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  const std::string hash = sha256_hex(data);
  const std::string source = "71111111-1111-4111-8111-111111111111";
  protocol::DocumentVersion v;
  v.id = "v1";
  v.source_id = *qv::json::Uuid::parse(source);
  v.hash = hash;
  v.name = "plan.pdf";
  v.kind = "pdf";
  v.size = data.size();
  v.indice = "A";
  v.uploaded_by = "u1";
  v.uploaded_by_name = "Ana";
  v.uploaded_at = "2025-01-01T00:00:00+00:00";
  protocol::ProjectDocument d;
  d.section = "101";
  d.title = "Offre";
  d.created_by = "u1";
  d.created_at = "2025-01-01T00:00:00+00:00";
  d.versions = {v};
  ASSERT_TRUE(database::enqueue_entity_operation(*db, kProject, kOther, protocol::Payload{d}, std::nullopt,
                                                 std::nullopt, clock));
  const std::string document = text("SELECT operation_id FROM sync_outbox WHERE kind='project_document'");
  // What comes after it goes all the same.
  const std::string after = queue(kSheet, "P1");
  EXPECT_EQ(batch_ids(), std::vector<std::string>{after});
  // The platform accepted the file's one chunk.
  const std::string chunk = protocol::geo::geo_source_chunk_entity_id(*qv::json::Uuid::parse(source), 0);
  const json record = {{"sourceId", source}, {"name", "plan.pdf"}, {"hash", hash},  {"kind", "pdf"},
                       {"size", data.size()}, {"index", 0},         {"data", base64_encode(data)}};
  const auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoSource, json(record));
  ASSERT_TRUE(payload);
  ASSERT_TRUE(database::upsert_sync_base(*db, state(chunk, 1, *payload)));
  EXPECT_EQ(batch_ids(), (std::vector<std::string>{document, after}));
  // The platform purged the file's identity: the document waits for the repairs.
  protocol::Operation purged;
  purged.operation_id = *protocol::Uuid::parse("eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee");
  purged.organization_id = *protocol::Uuid::parse(kOrganization);
  purged.project_id = *protocol::Uuid::parse(kProject);
  purged.entity_id = *protocol::Uuid::parse(chunk);
  purged.payload = *payload;
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
       "VALUES('eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee','" + chunk + "','" + kProject + "','geo_source','" +
       protocol::operation_to_json(purged) + "','rejected','{\"code\":\"source_purged\"}','t')");
  EXPECT_EQ(batch_ids(), std::vector<std::string>{after});
  // A chunk lightened here whose file is gone waits too, without holding back what follows it.
  purged.operation_id = *protocol::Uuid::parse("eeeeeeee-eeee-4eee-8eee-eeeeeeeeeee2");
  purged.entity_id = *protocol::Uuid::parse(protocol::geo::geo_source_chunk_entity_id(*qv::json::Uuid::parse(kOther), 0));
  json light = record;
  light["sourceId"] = kOther;
  light["data"] = "";
  purged.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, json(light));
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
       "'eeeeeeee-eeee-4eee-8eee-eeeeeeeeeee2','" + purged.entity_id.to_string() + "','" + kProject +
       "','geo_source','" + protocol::operation_to_json(purged) + "','pending','t')");
  const std::string last = queue("cccccccc-0000-4000-8000-000000000002", "P2");
  EXPECT_EQ(batch_ids(), (std::vector<std::string>{after, last}));
}

TEST_F(Engine, AnUnreadableOperationRefusesTheSelectionOnlyWhenReached) {
  const std::string first = queue(kSheet, "P1");
  exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
       "'eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee','" + kOther + "','" + kProject +
       "','fiche_maintenance','{pas du json','pending','t')");
  auto batch = list_pushable_operations(*db);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), AppError::validation(kInvalid));
  // Once the row is settled the rest goes again.
  exec("UPDATE sync_outbox SET status='rejected' WHERE operation_id='eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee'");
  EXPECT_EQ(batch_ids(), std::vector<std::string>{first});
}

TEST_F(Engine, AReceiptReplayedIsANoOpAndALaterOneAddsItsHistory) {
  const std::string op = queue(kSheet, "P1");
  ASSERT_TRUE(apply(receipt(op, "blocked")));
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + op + "'"), "blocked");
  const auto accepted = receipt(op, "accepted", state(kSheet, 3, maintenance("P1")));
  ASSERT_TRUE(apply(accepted));
  const std::string after = dump();
  ASSERT_TRUE(apply(accepted));
  EXPECT_EQ(dump(), after);
  EXPECT_EQ(count("SELECT count(*) FROM sync_receipt_history WHERE operation_id='" + op + "'"), 2);
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + op + "'"), "accepted");
  EXPECT_EQ(count("SELECT json_extract(state_json,'$.revision') FROM sync_bases WHERE entity_id='" + kSheet + "'"), 3);
  // The next change builds on the accepted state.
  queue(kSheet, "P2");
  EXPECT_EQ(count("SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox ORDER BY sequence DESC LIMIT 1"),
            3);
}

TEST_F(Engine, AReceiptForAnOperationSupersededInFlightKeepsItsStatusButStoresTheBase) {
  const std::string op = queue(kSheet, "P1");
  exec("UPDATE sync_outbox SET status='superseded' WHERE operation_id='" + op + "'");
  ASSERT_TRUE(apply(receipt(op, "accepted", state(kSheet, 2, maintenance("P1")))));
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + op + "'"), "superseded");
  EXPECT_EQ(count("SELECT count(*) FROM sync_bases WHERE entity_id='" + kSheet + "'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_receipt_history WHERE operation_id='" + op + "'"), 1);
}

// An accepted file chunk comes back with its bytes: stored light at once when they are the local file's (the
// texts the lightening would leave, which then has nothing to change), whole otherwise.
TEST_F(Engine, AnAcceptedFileChunkIsStoredAsTheLighteningWouldLeaveIt) {
  struct Case {
    const char* name;
    bool stored_as_sent;  // the local file holds the bytes the receipt carries
    bool request_light;   // the queued request was already lightened
  };
  const Case cases[] = {{"light request, same bytes", true, true},
                        {"whole request, same bytes", true, false},
                        {"local file changed since", false, true}};
  // With the lightening's markers in place, what is stored light at once is marked as the lightening marks
  // it; the rest waits for the lightening.
  ASSERT_TRUE(database::lighten_sync_payloads(*db));
  const auto marked = [&](const std::string& key) {
    return count("SELECT count(*) FROM sync_light WHERE key='" + key + "'") == 1;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own for each case: a stored file counts by its hash, whatever source row holds it.
    std::vector<std::uint8_t> file(protocol::geo::kGeoSourceChunkBytes + 1000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + n);
    const std::string hash = sha256_hex(file);
    const auto source = *protocol::Uuid::parse("eeeeeeee-eeee-4eee-8eee-00000000000" + std::to_string(n));
    const std::string op_id = "ffffffff-ffff-4fff-8fff-00000000000" + std::to_string(n++);
    std::vector<std::uint8_t> local = file;
    if (!c.stored_as_sent) local[protocol::geo::kGeoSourceChunkBytes + 3] ^= 1;
    // A changed file is stored under its own hash, as an import stores it.
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',"
                            "?3,'pdf',?4)",
                            source.to_string(), kProject, sha256_hex(local), database::Blob(local)));
    const std::string bytes = base64_encode(std::span(file).subspan(protocol::geo::kGeoSourceChunkBytes));
    auto payload = [&](const std::string& data) {
      json d = {{"sourceId", source.to_string()}, {"name", "plan.pdf"}, {"hash", hash}, {"kind", "pdf"},
                {"size", file.size()},            {"index", 1},          {"data", data}};
      return *protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::move(d));
    };
    protocol::Operation op;
    op.operation_id = *protocol::Uuid::parse(op_id);
    op.organization_id = *protocol::Uuid::parse(kOrganization);
    op.project_id = *protocol::Uuid::parse(kProject);
    op.entity_id = *protocol::Uuid::parse(protocol::geo::geo_source_chunk_entity_id(source, 1));
    op.payload = payload(c.request_light ? "" : bytes);
    ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                            "created_at) VALUES(?1,?2,?3,'geo_source',?4,'pending','t')",
                            op_id, op.entity_id.to_string(), kProject, protocol::operation_to_json(op)));
    protocol::State accepted = state(op.entity_id.to_string(), 1, payload(bytes));
    const protocol::Receipt whole = receipt(op_id, "accepted", accepted);
    protocol::Receipt light = whole;
    light.state->payload = payload("");
    const protocol::Receipt& expected = c.stored_as_sent ? light : whole;

    ASSERT_TRUE(apply(whole));
    const std::string where = " WHERE operation_id='" + op_id + "'";
    EXPECT_EQ(text("SELECT receipt_json FROM sync_outbox" + where), protocol::receipt_to_json(expected));
    EXPECT_EQ(text("SELECT group_concat(receipt_json,'|') FROM sync_receipt_history" + where),
              protocol::receipt_to_json(expected));
    EXPECT_EQ(text("SELECT state_json FROM sync_bases WHERE entity_id='" + op.entity_id.to_string() + "'"),
              protocol::state_to_json(*expected.state));
    const bool light_at_once = c.stored_as_sent && c.request_light;
    EXPECT_EQ(marked("op:" + op_id), light_at_once);
    EXPECT_EQ(marked("base:geo_source:" + op.entity_id.to_string()), light_at_once);
    // Replayed, the receipt adds nothing.
    const std::string after = dump();
    ASSERT_TRUE(apply(whole));
    EXPECT_EQ(dump(), after);
  }
  // The lightening at the end of the cycle leaves the stored texts as they are, or lightens nothing it could
  // not have lightened at once (the changed file's bytes are not the chunk's).
  const std::string before = dump();
  ASSERT_TRUE(database::lighten_sync_payloads(*db));
  EXPECT_EQ(dump(), before);
  // It marks the rest; a later receipt of a marked operation takes its marker away until it is looked at.
  for (int i = 0; i < n; ++i) EXPECT_TRUE(marked("op:ffffffff-ffff-4fff-8fff-00000000000" + std::to_string(i)));
  exec("UPDATE sync_outbox SET receipt_json=receipt_json||' ' WHERE operation_id='ffffffff-ffff-4fff-8fff-000000000000'");
  EXPECT_FALSE(marked("op:ffffffff-ffff-4fff-8fff-000000000000"));
}

// Light file chunks go out as the very texts their whole operations write, and a batch is measured by those
// texts: around the budget, the last chunk just in and just out.
TEST_F(Engine, LightFileChunksArePushedAsTheirWholeTextsWithinTheBudget) {
  constexpr std::size_t kChunk = protocol::geo::kGeoSourceChunkBytes;
  // The three chunks' operations of a file of two whole chunks and `last` bytes, light or with their bytes;
  // each case pushes a file of its own (settled rows stay, the ones of an earlier case are marked sent).
  int n = 0;
  const auto operations = [&](const std::vector<std::uint8_t>& file, bool with_bytes) {
    const auto source = *protocol::Uuid::parse("eeeeeeee-eeee-4eee-8eee-00000000000" + std::to_string(n));
    std::vector<protocol::Operation> out;
    for (std::size_t index = 0; index < 3; ++index) {
      const std::size_t start = index * kChunk;
      const auto bytes = std::span(file).subspan(start, std::min(kChunk, file.size() - start));
      json d = {{"sourceId", source.to_string()}, {"name", "plan.pdf"}, {"hash", sha256_hex(file)}, {"kind", "pdf"},
                {"size", file.size()},            {"index", index},   {"data", with_bytes ? base64_encode(bytes) : ""}};
      protocol::Operation op;
      op.operation_id =
          *protocol::Uuid::parse("ffffffff-ffff-4fff-8fff-0000000000" + std::to_string(n) + std::to_string(index));
      op.organization_id = *protocol::Uuid::parse(kOrganization);
      op.project_id = *protocol::Uuid::parse(kProject);
      op.entity_id = *protocol::Uuid::parse(protocol::geo::geo_source_chunk_entity_id(source, index));
      op.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::move(d));
      out.push_back(std::move(op));
    }
    return out;
  };
  const auto file_of = [&](std::size_t last) {
    std::vector<std::uint8_t> file(2 * kChunk + last);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    return file;
  };
  // How many whole texts the budget lets in.
  const auto fitting = [](const std::vector<std::string>& texts) {
    std::size_t running = kPushEnvelopeBytes, n = 0;
    for (; n < texts.size() && running + texts[n].size() <= kPushBatchBytes; ++n) running += texts[n].size() + 1;
    return n;
  };
  const auto whole_texts = [&](std::size_t last) {
    std::vector<std::string> texts;
    for (const auto& op : operations(file_of(last), true)) texts.push_back(protocol::operation_to_json(op));
    return texts;
  };
  // The largest last chunk that still goes with the first two, then the smallest that does not: only the
  // last chunk's Base64 changes with its length (the file's size keeps its digits).
  const auto sample = whole_texts(1000);
  const std::size_t left = kPushBatchBytes - kPushEnvelopeBytes - sample[0].size() - sample[1].size() - 2 -
                           (sample[2].size() - 1336);
  const std::size_t in = left / 4 * 3;
  ASSERT_LT(in, kChunk);
  ASSERT_EQ(fitting(whole_texts(in)), 3u);
  ASSERT_EQ(fitting(whole_texts(in + 1)), 2u);

  for (const std::size_t last : {in, in + 1, std::size_t{1000}}) {
    SCOPED_TRACE(last);
    exec("UPDATE sync_outbox SET status='accepted'");
    ++n;
    const auto file = file_of(last);
    const auto source = "eeeeeeee-eeee-4eee-8eee-00000000000" + std::to_string(n);
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',"
                            "?3,'pdf',?4)",
                            source, kProject, sha256_hex(file), database::Blob(file)));
    for (const auto& op : operations(file, false)) {
      ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                              "created_at) VALUES(?1,?2,?3,'geo_source',?4,'pending','t')",
                              op.operation_id.to_string(), op.entity_id.to_string(), kProject,
                              protocol::operation_to_json(op)));
    }
    std::vector<std::string> expected = whole_texts(last);
    expected.resize(fitting(expected));
    auto batch = list_pushable_operations(*db);
    ASSERT_TRUE(batch) << batch.error().diagnostic();
    EXPECT_EQ(batch->texts, expected);
    ASSERT_EQ(batch->operations.size(), expected.size());
    // The operations carry their bytes again, as their texts do.
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(protocol::operation_to_json(batch->operations[i]), expected[i]);
  }
}

TEST_F(Engine, RefusedReceiptsChangeNothing) {
  const std::string op = queue(kSheet, "P1");
  const std::string before = dump();
  struct Case {
    const char* name;
    protocol::Receipt receipt;
  } cases[] = {
      {"status in another case", receipt(op, "Accepted", state(kSheet, 1, maintenance("P1")))},
      {"unknown status", receipt(op, "done")},
      {"accepted without state", receipt(op, "accepted")},
      {"state of another entity", receipt(op, "accepted", state(kOther, 1, maintenance("P1")))},
      {"state of another project",
       receipt(op, "accepted", state(kSheet, 1, maintenance("P1"), "22222222-2222-4222-8222-222222222222"))},
      {"state of another kind",
       receipt(op, "accepted", state(kSheet, 1, protocol::Payload{protocol::BatteryTest{sheet("P1"), false}}))},
      {"a conflict whose state is of another project",
       receipt(op, "conflict", state(kSheet, 1, maintenance("P1"), "22222222-2222-4222-8222-222222222222"))},
  };
  for (const Case& c : cases) {
    auto r = apply(c.receipt);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), AppError::validation(kInvalid)) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(Engine, ARejectionReissuesTheChainQueuedBehindIt) {
  const std::string first = queue(kSheet, "P1");
  const std::string second = queue(kSheet, "P2");
  const std::string third = queue(kSheet, "P3");
  ASSERT_TRUE(apply(receipt(second, "rejected", std::nullopt, "invalid")));
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + third + "'"), "superseded");
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.dependency') FROM sync_outbox WHERE status='pending' AND "
                 "json_extract(request_json,'$.payload.data.sheet.repere')='P3'"),
            first);
}

// The chain re-issued behind a rejection builds on the entity's current base.
TEST_F(Engine, AChainIssuedAgainBehindARejectionBuildsOnTheCurrentBase) {
  const std::string first = queue(kSheet, "P1");
  const std::string second = queue(kSheet, "P2");
  queue(kSheet, "P3");
  ASSERT_TRUE(apply(receipt(first, "accepted", state(kSheet, 5, maintenance("P1")))));
  ASSERT_TRUE(apply(receipt(second, "rejected", std::nullopt, "invalid")));
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.dependency')||'|'||json_extract(request_json,'$.baseRevision') "
                 "FROM sync_outbox WHERE status='pending'"),
            first + "|5");
}

TEST_F(Engine, AConflictIsRecordedOnceListedAndResolvedInOneStep) {
  const std::string op = queue(kSheet, "P1");
  const auto remote = state(kSheet, 4, maintenance("P1 serveur"));
  ASSERT_TRUE(apply(receipt(op, "conflict", remote)));
  ASSERT_TRUE(apply(receipt(op, "conflict", remote)));
  EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 1);
  EXPECT_EQ(text("SELECT reason FROM sync_conflicts"), "revision_conflict");

  auto listed = list_unresolved_conflicts(*db, clock);
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["operationId"], op);
  EXPECT_EQ((*listed)[0]["remote"]["revision"], 4);

  // Refusals leave everything as it was.
  const std::string before = dump();
  struct Case {
    std::string choice;
    std::int64_t revision;
    std::string message;
  } cases[] = {
      {"remote", 3, std::string(kRemoteChangedMessage)},
      {"identical", 4, std::string(kVersionsDifferMessage)},
      {"Local", 4, kInvalid},
      {"deleted", 4, kInvalid},
  };
  for (const Case& c : cases) {
    auto r = resolve(op, c.choice, c.revision);
    ASSERT_FALSE(r) << c.choice;
    EXPECT_EQ(r.error(), AppError::validation(c.message)) << c.choice;
    EXPECT_EQ(dump(), before) << c.choice;
  }

  ASSERT_TRUE(resolve(op, "local", 4));
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + op + "'"), "superseded");
  const std::string resolution = text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1");
  EXPECT_EQ(text("SELECT resolved_by FROM sync_conflicts"), resolution);
  EXPECT_EQ(count("SELECT json_extract(request_json,'$.baseRevision') FROM sync_outbox WHERE operation_id='" +
                  resolution + "'"),
            4);
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.resolves') FROM sync_outbox WHERE operation_id='" + resolution +
                 "'"),
            op);
  // The chosen version shows at once.
  EXPECT_EQ(text("SELECT json_extract(payload,'$.repere') FROM maintenance_sheets WHERE id='" + kSheet + "'"), "P1");
  // A second resolution of the same conflict finds it closed.
  auto again = resolve(op, "local", 4);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), AppError::validation(kInvalid));
}

// The base an operation was queued on is kept beside its row, which each receipt rewrites; an earlier build kept it
// in the row. Wherever it is, a conflict records it, the resolution queues an operation chained behind the
// conflicting one again on its own base (kept beside the new row), and the project's purge takes it with its
// operation.
TEST_F(Engine, AnOperationsBaseIsReadWhereverItIsKept) {
  for (const bool in_row : {false, true}) {
    SCOPED_TRACE(in_row ? "in its row" : "beside its row");
    const std::string entity = in_row ? kOther : kSheet;
    const std::string chained = in_row ? "cccccccc-cccc-4ccc-8ccc-000000000001" : "cccccccc-cccc-4ccc-8ccc-000000000002";
    ASSERT_TRUE(apply(receipt(queue(entity, "P1"), "accepted", state(entity, 3, maintenance("P1")))));
    ASSERT_TRUE(apply(receipt(queue(chained, "Q1"), "accepted", state(chained, 7, maintenance("Q1")))));
    const std::string base = text("SELECT state_json FROM sync_bases WHERE entity_id='" + entity + "'");
    const std::string chained_base = text("SELECT state_json FROM sync_bases WHERE entity_id='" + chained + "'");
    const std::string op = queue(entity, "P2");
    ASSERT_TRUE(database::enqueue_entity_operation(*db, kProject, chained, maintenance("Q2"),
                                                   *protocol::Uuid::parse(op), std::nullopt, clock));
    const std::string behind = text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1");
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE base_json IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox o JOIN sync_outbox_bases b ON b.sequence=o.sequence WHERE "
                    "o.operation_id IN('" + op + "','" + behind + "') AND b.base_json=(SELECT state_json FROM "
                    "sync_bases WHERE entity_id=o.entity_id)"),
              2);
    if (in_row) {
      exec("DROP TRIGGER sync_operation_immutable; UPDATE sync_outbox SET base_json=(SELECT base_json FROM "
           "sync_outbox_bases b WHERE b.sequence=sync_outbox.sequence) WHERE operation_id IN('" + op + "','" + behind +
           "'); DELETE FROM sync_outbox_bases WHERE sequence IN(SELECT sequence FROM sync_outbox WHERE operation_id "
           "IN('" + op + "','" + behind + "')); CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,"
           "entity_id,project_id,kind,request_json,base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync "
           "operation'); END;");
    }
    ASSERT_TRUE(apply(receipt(op, "conflict", state(entity, 4, maintenance("P2 serveur")))));
    EXPECT_EQ(text("SELECT base_json FROM sync_conflicts WHERE operation_id='" + op + "'"), base);
    auto listed = list_unresolved_conflicts(*db, clock);
    ASSERT_TRUE(listed) << listed.error().diagnostic();
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ(listed->back()["base"]["revision"], 3);

    ASSERT_TRUE(resolve(op, "local", 4));
    EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + behind + "'"), "superseded");
    const std::string resolution = text("SELECT operation_id FROM sync_outbox WHERE json_extract(request_json,"
                                        "'$.resolves')='" + op + "'");
    EXPECT_EQ(text("SELECT coalesce(o.base_json,'')||'|'||(SELECT b.base_json FROM sync_outbox_bases b WHERE "
                   "b.sequence=o.sequence) FROM sync_outbox o WHERE json_extract(o.request_json,'$.dependency')='" +
                   resolution + "' AND o.status='pending'"),
              "|" + chained_base);
  }
  ASSERT_GT(count("SELECT count(*) FROM sync_outbox_bases"), 0);
  exec("BEGIN IMMEDIATE");
  ASSERT_TRUE(database::purge_project_locally(*db, kProject));
  exec("COMMIT");
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox_bases"), 0);
}

TEST_F(Engine, AServerRestoreIsAcknowledgedOnceAndPutsAcceptedOperationsBack) {
  const std::string op = queue(kSheet, "P1");
  ASSERT_TRUE(apply(receipt(op, "accepted", state(kSheet, 1, maintenance("P1")))));
  auto refused = acknowledge_server_restore(*db, clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::validation(kInvalid));

  for (int i = 0; i < 2; ++i)
    exec("INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES('server_restored',NULL,"
         "'{}','t')");
  exec("INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES('other',NULL,'{}','t')");
  ASSERT_TRUE(acknowledge_server_restore(*db, clock));
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + op + "'"), "pending");
  EXPECT_NE(text("SELECT coalesce(receipt_json,'') FROM sync_outbox WHERE operation_id='" + op + "'"), "");
  EXPECT_EQ(count("SELECT count(DISTINCT acknowledged_at) FROM sync_reconciliation WHERE reason='server_restored'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_reconciliation WHERE acknowledged_at IS NULL"), 1);
  EXPECT_FALSE(acknowledge_server_restore(*db, clock));
}

}  // namespace
}  // namespace unit_cloud_sync_engine
}  // namespace qv::cloud::sync
