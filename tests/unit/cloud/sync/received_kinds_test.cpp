// Pulled and settled states of the kinds whose rows live with the ITE sheets, the geo plans and sources and
// the VT book photos, on a bound in-memory profile: the frozen version a sheet carries, each kind's first
// application, the same page twice (every table byte for byte as it was), a local operation still open
// (the business row is kept) and a tombstoned project (nothing written).

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
#include "cloud/sync/pull.hpp"
#include "database/schema/database.hpp"
#include "database/sync/outbox.hpp"
#include "domain/clock.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"

namespace qv::cloud::sync {
namespace unit_cloud_sync_received_kinds {

namespace {

using database::Connection;
using nlohmann::json;
namespace protocol = qv::protocol;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kAccount = "55555555-5555-4555-8555-555555555555";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kAuthor = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
const std::string kSheet = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const std::string kInstallation = "41111111-1111-4111-8111-111111111111";
const std::string kPlan = "b1111111-1111-4111-8111-111111111111";
const std::string kSource = "71111111-1111-4111-8111-111111111111";
const std::string kPhoto = "e1111111-1111-4111-8111-111111111111";
const std::string kBook = "f1111111-1111-4111-8111-111111111111";
const std::string kInvalid = "Données de synchronisation invalides ; saisie conservée.";
const std::string kStorage = "Impossible d’effectuer cette opération. Réessayez.";

std::string version_id(int n) { return "9aaaaaaa-aaaa-4aaa-8aaa-00000000000" + std::to_string(n); }
std::string operation_id(int n) { return "dddddddd-dddd-4ddd-8ddd-00000000000" + std::to_string(n); }

protocol::Payload sheet(const std::string& title, std::optional<int> version, bool deleted = false,
                        const std::string& installation = "") {
  protocol::Sheet s;
  s.deleted = deleted;
  s.title = title;
  s.inputs = {{"zone", title}, {"installationId", installation}};
  s.result = json{{"ok", true}};
  if (version) s.version = protocol::FrozenVersion{*protocol::Uuid::parse(version_id(*version)), "2025-02-0" + std::to_string(*version) + "T08:00:00+00:00"};
  return protocol::Payload{std::move(s)};
}

// The bytes of a file of `size` bytes, and its chunks as the platform sends them.
std::vector<std::uint8_t> file_bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xff);
  return bytes;
}

protocol::geo::GeoSource chunk_of(const std::vector<std::uint8_t>& bytes, std::uint64_t index,
                                  const std::string& source = kSource) {
  protocol::geo::GeoSource chunk;
  chunk.source_id = *protocol::Uuid::parse(source);
  chunk.name = "plan.pdf";
  chunk.hash = sha256_hex(std::span<const std::uint8_t>(bytes));
  chunk.kind = "pdf";
  chunk.size = bytes.size();
  chunk.index = index;
  const std::size_t start = index * protocol::geo::kGeoSourceChunkBytes;
  const std::size_t end = std::min(bytes.size(), start + protocol::geo::kGeoSourceChunkBytes);
  chunk.data = base64_encode(std::span<const std::uint8_t>(bytes.data() + start, end - start));
  return chunk;
}

protocol::Payload source_payload(const protocol::geo::GeoSource& chunk) {
  auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(qv::json::to_json(chunk)));
  EXPECT_TRUE(payload);
  return *payload;
}

std::string chunk_entity(const protocol::geo::GeoSource& chunk) {
  return protocol::geo::geo_source_chunk_entity_id(chunk.source_id, chunk.index);
}

// A shared plan drawn over one source (named by the id the author's workstation gave it).
json plan_document(const std::string& hash, const std::string& source_id = "a2222222-2222-4222-8222-222222222222",
                   const std::string& evidence_source = "") {
  json object = {{"id", "o1"},    {"kind", "signal"}, {"decision", "accepted"}, {"label", "C 12"},
                 {"warnings", json::array()},        {"axis", "V1"},          {"pk", "PK 12+345"},
                 {"hidden", false}, {"x", 1.0},      {"y", 2.0},              {"x2", 1.0},
                 {"y2", 2.0},       {"dx", 0.0},     {"dy", 0.0},
                 {"evidence", json::array({json{{"sourceId", evidence_source.empty() ? source_id : evidence_source}}})}};
  return {{"schema", 1},
          {"id", kPlan},
          {"projectId", kProject},
          {"name", "Situation"},
          {"shared", true},
          {"archived", false},
          {"centre", "Gare"},
          {"revision", 7},
          {"layers", json::array()},
          {"locked", json::array()},
          {"warnings", json::array()},
          {"coverage", json::array()},
          {"objects", json::array({object})},
          {"sources", json::array({json{{"id", source_id}, {"name", "plan.pdf"}, {"kind", "pdf"}, {"size", 10},
                                        {"hash", hash}}})}};
}

protocol::Payload plan_payload(const json& document) {
  auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoPlan, json{{"document", document}});
  EXPECT_TRUE(payload);
  return *payload;
}

// The eight bytes of a PNG signature and a little more, as a reserve photo.
const std::vector<std::uint8_t> kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};

protocol::Payload photo_payload(const std::vector<std::uint8_t>& bytes = kPng) {
  const json photo = {{"cahierId", kBook},
                      {"reserveId", "r1"},
                      {"name", "fissure.png"},
                      {"mime", "image/png"},
                      {"sha256", sha256_hex(std::span<const std::uint8_t>(bytes))},
                      {"data", base64_encode(std::span<const std::uint8_t>(bytes))}};
  auto payload = protocol::read_payload_data(protocol::EntityKind::kCahierVtPhoto, json(photo));
  EXPECT_TRUE(payload);
  return *payload;
}

class Received : public ::testing::Test {
 protected:
  void SetUp() override {
    sequence = 0;
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES('" + kAccount +
         "','Jean','Dupont','jdupont','x','technician','t')");
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','Poste','N','active','{}','" + kAccount + "','t','t')");
    exec("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES('" + kInstallation +
         "','" + kProject + "','{}','t','t')");
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + kAccount + "','" + kOrganization +
         "','77777777-7777-4777-8777-777777777777')");
  }
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // The one value of a query, as text ("" for NULL).
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::string>("SELECT coalesce(CAST((" + sql + ") AS TEXT),'')");
    return r ? *r : "<" + r.error().text() + ">";
  }
  // Every row of the tables these kinds write, and the replication rows of the pull.
  std::string dump() {
    std::string out;
    for (const char* sql : {
             "SELECT group_concat(id||title||input_json||result_json||revision||created_by||updated_by||created_at||"
             "updated_at||coalesce(project_id,'-')||coalesce(installation_id,'-')||coalesce(completed_at,'-')||"
             "coalesce(deleted_at,'-'),'|') FROM ite_sheets",
             "SELECT group_concat(id||sheet_id||version||input_json||result_json||created_by||created_at,'|') FROM "
             "ite_versions",
             "SELECT group_concat(id||project_id||revision||document_json||updated_at,'|') FROM geo_plans",
             "SELECT group_concat(operation_id||plan_id||revision||actor||document_json||created_at,'|') FROM "
             "geo_plan_history",
             "SELECT group_concat(id||project_id||name||sha256||kind||hex(bytes),'|') FROM geo_sources",
             "SELECT group_concat(project_id||source_id||chunk_index||length(payload),'|') FROM geo_source_chunks",
             "SELECT group_concat(id||project_id||cahier_id||reserve_id||name||mime||sha256||hex(bytes)||created_at,"
             "'|') FROM cahier_vt_photos",
             "SELECT group_concat(id||first_name||password_hash,'|') FROM users",
             "SELECT group_concat(kind||entity_id||state_json,'|') FROM sync_bases",
             "SELECT group_concat(cursor_json) FROM sync_cursor",
         }) {
      out += text(sql) + "\n";
    }
    return out;
  }
  protocol::Cursor cursor(std::int64_t sequence) {
    protocol::Cursor c;
    c.prefix_digest = "p";
    c.epoch = *protocol::Uuid::parse("88888888-8888-4888-8888-888888888888");
    c.sequence = sequence;
    c.authorization_revision = 1;
    c.organization_id = *protocol::Uuid::parse(kOrganization);
    c.account_id = *protocol::Uuid::parse(kAccount);
    return c;
  }
  protocol::State state(const std::string& entity, std::int64_t revision, protocol::Payload payload, int operation = 1) {
    protocol::State s;
    s.entity_id = *protocol::Uuid::parse(entity);
    s.project_id = *protocol::Uuid::parse(kProject);
    s.revision = revision;
    s.payload = std::move(payload);
    s.author_id = *protocol::Uuid::parse(kAuthor);
    s.author_name = "Anne ROUX";
    s.device_id = *protocol::Uuid::parse("77777777-7777-4777-8777-777777777777");
    s.operation_id = *protocol::Uuid::parse(operation_id(operation));
    s.accepted_at = "2025-03-0" + std::to_string(revision % 10) + "T10:00:00+00:00";
    return s;
  }
  // One page of states in its own transaction, as the pull applies it.
  Status pull(std::vector<protocol::State> states) {
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(apply_pull_page(*db, protocol::Page{cursor(++sequence), std::move(states), false, std::nullopt}, clock));
    TRY(tx.commit());
    return {};
  }
  Status settle(const protocol::Receipt& receipt) {
    TRY(db->execute_batch("BEGIN IMMEDIATE"));
    database::Transaction tx(*db);
    TRY(apply_sync_receipt(*db, receipt, clock));
    TRY(tx.commit());
    return {};
  }
  // Queues a local change; answers its operation id.
  std::string queue(const std::string& entity, protocol::Payload payload) {
    auto r = database::enqueue_entity_operation(*db, kProject, entity, std::move(payload), std::nullopt, std::nullopt,
                                                clock);
    EXPECT_TRUE(r) << (r ? "" : r.error().diagnostic());
    return text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1");
  }
  void store_local_sheet(const std::string& title) {
    exec("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
         "project_id) VALUES('" + kSheet + "','" + title + "','{}','{}','" + kAccount + "','" + kAccount +
         "','t','t','" + kProject + "')");
  }
  std::string versions() {
    return text("SELECT group_concat(id||':'||version||':'||created_at,' ') FROM (SELECT * FROM ite_versions WHERE "
                "sheet_id='" + kSheet + "' ORDER BY version)");
  }

  ManualClock clock{1'741'608'000};
  std::optional<Connection> db;
  std::int64_t sequence = 0;
};

// The frozen version a sheet state carries, on every path that records one.
TEST_F(Received, AFrozenVersionIsRecordedOnceOnEveryPath) {
  const std::string v1 = version_id(1) + ":1:2025-02-01T08:00:00+00:00";
  const std::string v2 = version_id(2) + ":2:2025-02-02T08:00:00+00:00";
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a first state brings version 1",
       [&] { ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", 1))})); }, v1},
      {"the same version again, under a newer state, adds no row",
       [&] {
         ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", 1))}));
         ASSERT_TRUE(pull({state(kSheet, 2, sheet("Zone B", 1))}));
       },
       v1},
      {"a new version takes the next number",
       [&] {
         ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", 1))}));
         ASSERT_TRUE(pull({state(kSheet, 2, sheet("Zone B", 2))}));
       },
       v1 + " " + v2},
      {"a deleted sheet freezes nothing", [&] { ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", 1, true))})); },
       ""},
      {"a state without a version freezes nothing", [&] { ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", {}))})); },
       ""},
      {"a local operation keeps the row but records the version",
       [&] {
         store_local_sheet("Locale");
         queue(kSheet, sheet("Locale", {}));
         ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", 1))}));
         EXPECT_EQ(text("SELECT title||revision FROM ite_sheets"), "Locale1");
       },
       v1},
      {"a local operation of a sheet not stored here records nothing",
       [&] {
         queue(kSheet, sheet("Locale", {}));
         ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", 1))}));
         EXPECT_EQ(text("SELECT count(*) FROM ite_sheets"), "0");
       },
       ""},
      {"a settled receipt records the version of a stored sheet",
       [&] {
         store_local_sheet("Locale");
         const std::string op = queue(kSheet, sheet("Locale", {}));
         ASSERT_TRUE(settle(protocol::Receipt{*protocol::Uuid::parse(op), "conflict", std::nullopt,
                                              state(kSheet, 4, sheet("Zone A", 1))}));
         EXPECT_EQ(text("SELECT title FROM ite_sheets"), "Locale");
         // The same receipt again: one row still.
         ASSERT_TRUE(settle(protocol::Receipt{*protocol::Uuid::parse(op), "conflict", std::nullopt,
                                              state(kSheet, 4, sheet("Zone A", 1))}));
       },
       v1},
      {"a receipt for a sheet not stored here records nothing",
       [&] {
         const std::string op = queue(kSheet, sheet("Locale", {}));
         ASSERT_TRUE(settle(protocol::Receipt{*protocol::Uuid::parse(op), "rejected", std::nullopt,
                                              state(kSheet, 4, sheet("Zone A", 1))}));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.run();
    EXPECT_EQ(versions(), c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(text("SELECT created_by FROM ite_versions ORDER BY version LIMIT 1"), kAuthor);
    }
  }
}

TEST_F(Received, TheEntryPointItselfActsOnlyOnASheetCarryingAVersion) {
  store_local_sheet("Locale");
  ASSERT_TRUE(apply_frozen_version(*db, state(kSheet, 1, sheet("Zone A", {})), clock));
  ASSERT_TRUE(apply_frozen_version(*db, state(kSheet, 1, sheet("Zone A", 1, true)), clock));
  ASSERT_TRUE(apply_frozen_version(*db, state(kSheet, 1, photo_payload()), clock));
  EXPECT_EQ(versions(), "");
  ASSERT_TRUE(apply_frozen_version(*db, state(kSheet, 1, sheet("Zone A", 1)), clock));
  ASSERT_TRUE(apply_frozen_version(*db, state(kSheet, 1, sheet("Zone A", 1)), clock));
  EXPECT_EQ(versions(), version_id(1) + ":1:2025-02-01T08:00:00+00:00");
  // The author gets a placeholder that cannot sign in.
  EXPECT_EQ(text("SELECT password_hash FROM users WHERE id='" + kAuthor + "'"), "cloud-login-disabled");
}

TEST_F(Received, ASheetIsWrittenOverItsStoredRow) {
  ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", {}, false, ""))}));
  EXPECT_EQ(text("SELECT title||'|'||revision||'|'||created_by||'|'||coalesce(installation_id,'none')||'|'||"
                 "coalesce(deleted_at,'none')||'|'||project_id FROM ite_sheets"),
            "Zone A|1|" + kAuthor + "|none|none|" + kProject);
  EXPECT_EQ(text("SELECT json_extract(input_json,'$.zone')||result_json FROM ite_sheets"), "Zone A{\"ok\":true}");

  // The same page again changes nothing at all.
  const std::string once = dump();
  --sequence;
  ASSERT_TRUE(pull({state(kSheet, 1, sheet("Zone A", {}, false, ""))}));
  EXPECT_EQ(dump(), once);

  // A deletion marks it; the next state restores it, with its installation and its creation kept.
  ASSERT_TRUE(pull({state(kSheet, 2, sheet("Zone A", {}, true))}));
  EXPECT_EQ(text("SELECT deleted_at FROM ite_sheets"), "2025-03-02T10:00:00+00:00");
  ASSERT_TRUE(pull({state(kSheet, 3, sheet("Zone C", {}, false, kInstallation))}));
  EXPECT_EQ(text("SELECT title||'|'||revision||'|'||installation_id||'|'||coalesce(deleted_at,'none')||'|'||"
                 "created_at||'|'||updated_at FROM ite_sheets"),
            "Zone C|3|" + kInstallation + "|none|2025-03-01T10:00:00+00:00|2025-03-03T10:00:00+00:00");
}

// One table for the four kinds: the first application, the same page again, a local operation still open,
// and a tombstoned project.
TEST_F(Received, EachKindAppliesOnceKeepsAnOpenLocalRowAndSkipsATombstonedProject) {
  const auto bytes = file_bytes(10, 3);
  const std::string hash = sha256_hex(std::span<const std::uint8_t>(bytes));
  const auto chunk = chunk_of(bytes, 0);
  struct Kind {
    const char* name;
    std::function<void()> before;  // what must be here first (a plan's file)
    std::string entity;
    std::function<protocol::Payload()> payload;
    std::string business;  // the rows the state writes, as text
  };
  const std::vector<Kind> kinds = {
      {"sheet", [] {}, kSheet, [] { return sheet("Zone A", 1); },
       "SELECT (SELECT count(*) FROM ite_sheets)||'/'||(SELECT count(*) FROM ite_versions)"},
      {"geo plan",
       [&] {
         exec("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES('" + kSource + "','" + kProject +
              "','plan.pdf','" + hash + "','pdf',x'" + hex_lower(std::span<const std::uint8_t>(bytes)) + "')");
       },
       kPlan, [&] { return plan_payload(plan_document(hash)); },
       "SELECT (SELECT count(*) FROM geo_plans)||'/'||(SELECT count(*) FROM geo_plan_history)"},
      {"geo source", [] {}, chunk_entity(chunk), [&] { return source_payload(chunk); },
       "SELECT (SELECT count(*) FROM geo_sources)||'/'||(SELECT count(*) FROM geo_source_chunks)"},
      {"photo", [] {}, kPhoto, [] { return photo_payload(); },
       "SELECT (SELECT count(*) FROM cahier_vt_photos)||'/0'"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // First application, then the same page again.
    SetUp();
    k.before();
    ASSERT_TRUE(pull({state(k.entity, 1, k.payload())}));
    EXPECT_NE(text(k.business), "0/0");
    const std::string once = dump();
    --sequence;
    ASSERT_TRUE(pull({state(k.entity, 1, k.payload())}));
    EXPECT_EQ(dump(), once);

    // A local operation still open keeps the business tables as they were; the base follows the server.
    SetUp();
    k.before();
    const std::string rows = text(k.business);
    queue(k.entity, k.payload());
    ASSERT_TRUE(pull({state(k.entity, 5, k.payload())}));
    EXPECT_EQ(text(k.business), rows);
    EXPECT_EQ(text("SELECT json_extract(state_json,'$.revision') FROM sync_bases WHERE entity_id='" + k.entity + "'"),
              "5");

    // A tombstoned project: no row, no base.
    SetUp();
    k.before();
    exec("INSERT INTO project_tombstones(project_id) VALUES('" + kProject + "')");
    ASSERT_TRUE(pull({state(k.entity, 1, k.payload())}));
    EXPECT_EQ(text(k.business), rows);
    EXPECT_EQ(text("SELECT count(*) FROM sync_bases"), "0");
  }
}

TEST_F(Received, APlanNamesTheLocalFilesOfItsSourcesAndCountsItsOwnRevisions) {
  const auto bytes = file_bytes(10, 3);
  const std::string hash = sha256_hex(std::span<const std::uint8_t>(bytes));
  const std::string other = "a2222222-2222-4222-8222-222222222222";
  // Unknown here: the plan waits for its file (Storage), and nothing of the page stays.
  auto waiting = pull({state(kPlan, 1, plan_payload(plan_document(hash)))});
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), AppError::storage(kStorage));
  EXPECT_EQ(text("SELECT count(*) FROM sync_bases"), "0");
  --sequence;

  exec("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES('" + kSource + "','" + kProject +
       "','plan.pdf','" + hash + "','pdf',x'" + hex_lower(std::span<const std::uint8_t>(bytes)) + "')");
  ASSERT_TRUE(pull({state(kPlan, 9, plan_payload(plan_document(hash)))}));
  EXPECT_EQ(text("SELECT revision||'|'||json_extract(document_json,'$.revision')||'|'||"
                 "json_extract(document_json,'$.sources[0].id')||'|'||"
                 "json_extract(document_json,'$.objects[0].evidence[0].sourceId') FROM geo_plans"),
            "1|1|" + kSource + "|" + kSource);
  ASSERT_TRUE(pull({state(kPlan, 12, plan_payload(plan_document(hash)), 2)}));
  EXPECT_EQ(text("SELECT revision||'|'||json_extract(document_json,'$.revision') FROM geo_plans"), "2|2");
  EXPECT_EQ(text("SELECT group_concat(operation_id||':'||revision||':'||actor,' ') FROM geo_plan_history"),
            operation_id(1) + ":1:" + kAuthor + " " + operation_id(2) + ":2:" + kAuthor);

  // Refused documents: evidence of a source the plan does not list, a plan of another id.
  for (const json& document : {plan_document(hash, other, "a3333333-3333-4333-8333-333333333333"),
                               [&] {
                                 json d = plan_document(hash);
                                 d["id"] = "b2222222-2222-4222-8222-222222222222";
                                 return d;
                               }()}) {
    auto refused = pull({state(kPlan, 20, plan_payload(document), 3)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::validation(kInvalid));
    --sequence;
  }
}

TEST_F(Received, ASourceIsStoredOnItsLastChunkAndItsChunksRemoved) {
  const auto bytes = file_bytes(300'000, 7);
  const auto first = chunk_of(bytes, 0);
  const auto last = chunk_of(bytes, 1);
  ASSERT_TRUE(pull({state(chunk_entity(first), 1, source_payload(first))}));
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM geo_sources)||'/'||(SELECT count(*) FROM geo_source_chunks)"), "0/1");
  ASSERT_TRUE(pull({state(chunk_entity(last), 1, source_payload(last))}));
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM geo_sources)||'/'||(SELECT count(*) FROM geo_source_chunks)"), "1/0");
  EXPECT_EQ(text("SELECT sha256||length(bytes) FROM geo_sources WHERE id='" + kSource + "'"),
            first.hash + std::to_string(bytes.size()));

  // A chunk under the entity of another index, and a chunk whose file contradicts it, are refused.
  const auto other_bytes = file_bytes(10, 9);
  const auto foreign = chunk_of(other_bytes, 0, "72222222-2222-4222-8222-222222222222");
  auto misplaced = pull({state(chunk_entity(first), 2, source_payload(foreign))});
  ASSERT_FALSE(misplaced);
  EXPECT_EQ(misplaced.error(), AppError::validation(kInvalid));
  --sequence;
  auto altered = chunk_of(other_bytes, 0, kSource);
  auto contradicting = pull({state(chunk_entity(altered), 3, source_payload(altered))});
  ASSERT_FALSE(contradicting);
  EXPECT_EQ(contradicting.error(), AppError::validation("Morceau reçu différent du fichier local vérifié."));
}

// A chunk as the platform may write it, keys in another order and its source in upper case, is kept in its
// record's own form: the accepted state and the waiting chunk hold the declared key order and the lower-case
// source. A chunk with a key of its own or a negative size does not read, and nothing of it is kept.
TEST_F(Received, AChunkIsKeptInItsRecordsFormAndAnUnreadableOneRefused) {
  const auto bytes = file_bytes(300'000, 5);
  const auto first = chunk_of(bytes, 0);
  std::string upper = kSource;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto state_text = [&](const std::string& data) {
    protocol::State s = state(chunk_entity(first), 1, source_payload(first));
    std::string written = protocol::state_to_json(s);
    const std::string canonical = qv::json::to_json(first);
    const std::size_t at = written.find(canonical);
    EXPECT_NE(at, std::string::npos);
    return written.replace(at, canonical.size(), data);
  };
  const std::string tail = R"(,"name":"plan.pdf","hash":")" + first.hash + R"(","kind":"pdf","size":300000,)" +
                           R"("index":0,"data":")" + first.data + R"("})";
  const std::string reordered = R"({"data":")" + first.data + R"(","index":0,"size":300000,"kind":"pdf","hash":")" +
                                first.hash + R"(","name":"plan.pdf","sourceId":")" + upper + R"("})";
  auto read = protocol::state_from_json(state_text(reordered));
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_TRUE(pull({*read}));
  EXPECT_EQ(text("SELECT json_extract(state_json,'$.payload.data') FROM sync_bases WHERE kind='geo_source'"),
            qv::json::to_json(first));
  EXPECT_EQ(text("SELECT payload FROM geo_source_chunks"), qv::json::to_json(first));

  const std::string head = R"({"sourceId":")" + kSource + R"(")";
  for (const std::string& data : {head + tail.substr(0, tail.size() - 1) + R"(,"extra":1})",
                                  head + R"(,"name":"plan.pdf","hash":")" + first.hash +
                                      R"(","kind":"pdf","size":-1,"index":0,"data":")" + first.data + R"("})"}) {
    SCOPED_TRACE(data);
    EXPECT_FALSE(protocol::state_from_json(state_text(data)));
  }
}

TEST_F(Received, APhotoPurgedHereIsPurgedAgainInsteadOfStored) {
  exec("INSERT INTO cahier_vt_photo_purges(id,purged_at) VALUES('" + kPhoto + "','t')");
  ASSERT_TRUE(pull({state(kPhoto, 1, photo_payload())}));
  EXPECT_EQ(text("SELECT count(*) FROM cahier_vt_photos"), "0");
  // A stored photo is never changed by a later state.
  const std::string second = "e2222222-2222-4222-8222-222222222222";
  ASSERT_TRUE(pull({state(second, 1, photo_payload())}));
  auto changed = kPng;
  changed.push_back(9);
  ASSERT_TRUE(pull({state(second, 2, photo_payload(changed))}));
  EXPECT_EQ(text("SELECT length(bytes)||created_at FROM cahier_vt_photos WHERE id='" + second + "'"),
            std::to_string(kPng.size()) + "2025-03-01T10:00:00+00:00");
}

// A reserve change received from another workstation drops here the photos it removed from its reserve, as the
// stored book with the log before and after it shows; with a concurrent change on the reserve its photos stay. A
// stored book that does not read refuses the act.
TEST_F(Received, AReceivedReserveChangeDropsThePhotosItRemoved) {
  namespace pcv = qv::protocol::cahier_vt;
  const std::string p1 = "e3333333-3333-4333-8333-000000000001";
  const std::string p2 = "e3333333-3333-4333-8333-000000000002";
  const std::string p3 = "e3333333-3333-4333-8333-000000000003";
  auto store_photo = [&](const std::string& id) {
    exec("INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) VALUES('" +
         id + "','" + kProject + "','" + kBook + "','res-1','p.png','image/png','h',x'00','t')");
  };
  auto reserve = [](std::vector<std::string> photos) {
    pcv::Reserve r{"res-1", 1, "Câble abîmé", "", std::nullopt, std::nullopt, {}};
    for (auto& id : photos) r.photos.push_back(pcv::PhotoRef{id, "p.png"});
    return r;
  };
  auto change = [&](const std::string& id, pcv::Reserve r, std::vector<std::string> parents) {
    pcv::Received a;
    a.event.id = *qv::json::Uuid::parse(id);
    a.event.cahier_id = *qv::json::Uuid::parse(kBook);
    a.event.actor = "00000000-0000-4000-8000-0000000000b2";
    a.event.actor_name = "Paul Roux";
    a.event.at = "2026-01-01T00:00:00+00:00";
    pcv::ReserveChange c{std::move(r), {}, false, ""};
    for (auto& p : parents) c.parents.push_back(*qv::json::Uuid::parse(p));
    a.event.action = {std::move(c)};
    return protocol::Payload{std::move(a)};
  };
  auto store_book = [&](const std::string& payload) {
    exec("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + kBook + "','" + kProject +
         "',1,'" + payload + "','t')");
  };
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/cahier_vt/book.json");
  std::stringstream fixture;
  fixture << in.rdbuf();
  pcv::CahierVt book = *pcv::cahier_vt_from_json(fixture.str());
  book.reserves = {reserve({p1, p2, p3})};
  const std::string a1 = "a1000000-0000-4000-8000-000000000001";
  const std::string a2 = "a1000000-0000-4000-8000-000000000002";
  const std::string a3 = "a1000000-0000-4000-8000-000000000003";
  auto photos = [&] { return text("SELECT group_concat(id,' ') FROM (SELECT id FROM cahier_vt_photos ORDER BY id)"); };
  auto purged = [&] { return text("SELECT group_concat(id,' ') FROM (SELECT id FROM cahier_vt_photo_purges ORDER BY id)"); };

  store_book(pcv::cahier_vt_to_json(book));
  for (const auto& id : {p1, p2, p3}) store_photo(id);
  // Alone on its reserve: the photo it dropped goes, for good.
  ASSERT_TRUE(pull({state(a1, 1, change(a1, reserve({p1, p2}), {}))}));
  EXPECT_EQ(photos(), p1 + " " + p2);
  EXPECT_EQ(purged(), p3);
  // The next change follows it: still alone, and it drops one more.
  ASSERT_TRUE(pull({state(a2, 2, change(a2, reserve({p1}), {a1}))}));
  EXPECT_EQ(photos(), p1);
  EXPECT_EQ(purged(), p2 + " " + p3);
  // A concurrent change (on the same reserve, following neither): the reserve's outcome is open, its photos stay.
  ASSERT_TRUE(pull({state(a3, 3, change(a3, reserve({}), {a1}))}));
  EXPECT_EQ(photos(), p1);
  EXPECT_EQ(text("SELECT count(*) FROM cahier_vt_acts WHERE received=1"), "3");

  // A stored book that does not read: the act is refused and nothing of its page stays.
  SetUp();
  store_book("{pas un cahier");
  store_photo(p1);
  const auto refused = pull({state(a1, 1, change(a1, reserve({}), {}))});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kInvalid);
  EXPECT_EQ(text("SELECT count(*) FROM cahier_vt_acts"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM sync_bases"), "0");
  EXPECT_EQ(photos(), p1);

  // A book not stored here: its act is recorded all the same, no photo touched; the book's deletion, once it
  // has come and gone, takes its acts with it.
  SetUp();
  store_photo(p1);
  ASSERT_TRUE(pull({state(a1, 1, change(a1, reserve({}), {}))}));
  EXPECT_EQ(text("SELECT cahier_id||' '||received FROM cahier_vt_acts"), kBook + " 1");
  EXPECT_EQ(photos(), p1);
  EXPECT_EQ(purged(), "");
  store_book(pcv::cahier_vt_to_json(book));
  exec("DELETE FROM cahiers_vt WHERE id='" + kBook + "'");
  EXPECT_EQ(text("SELECT count(*) FROM cahier_vt_acts"), "0");

  // A change that adds a photo, then one concurrent with it that lists the reserve's first photo only: the
  // reserve's outcome is open, so the photo the second leaves out stays, and nothing is purged.
  SetUp();
  const std::string p4 = "e3333333-3333-4333-8333-000000000004";
  book.reserves = {reserve({p1})};
  store_book(pcv::cahier_vt_to_json(book));
  store_photo(p1);
  store_photo(p4);
  ASSERT_TRUE(pull({state(a1, 1, change(a1, reserve({p1, p4}), {}))}));
  EXPECT_EQ(photos(), p1 + " " + p4);
  ASSERT_TRUE(pull({state(a2, 2, change(a2, reserve({p1}), {}))}));
  EXPECT_EQ(photos(), p1 + " " + p4);
  EXPECT_EQ(purged(), "");
  EXPECT_EQ(text("SELECT count(*) FROM cahier_vt_acts WHERE received=1"), "2");
}

}  // namespace
}  // namespace unit_cloud_sync_received_kinds
}  // namespace qv::cloud::sync
