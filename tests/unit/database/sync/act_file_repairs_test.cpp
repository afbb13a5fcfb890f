// Two repairs of the push pass: file, plan and document operations waiting on a start act the platform
// refused follow the start's own dependency (and what waits on them follows in turn); a document refused for
// an incomplete file goes again behind one chain of its files' chunks, its file name cut to 255 bytes on a
// character boundary.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/schema/database.hpp"
#include "database/sync/kinds/act_file_repairs.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"
#include "support/sync_repairs.hpp"

namespace qv::database {
namespace unit_database_sync_act_file_repairs {

namespace {

namespace protocol = qv::protocol;
using nlohmann::json;
using repair_test::base_operation;

// Queues refused start acts, file chunks, sheets and documents, runs
// supersede_orphaned_act_dependents or repair_incomplete_document_sources, and reads the outbox
// back to see what was replaced and what the replacements wait for. A replaced row stays in the
// table as superseded, while its copy is a pending row with a new operation id and the same entity
// id; copy_dependency relies on that to find the copy. For the same reason insert takes entity_id
// from the request JSON. Refusals are told apart by the code in the receipt, which insert writes
// when given one.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOtherProject = "12222222-2222-4222-8222-222222222222";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kBook = "21111111-1111-4111-8111-111111111111";
const std::string kSource = "51111111-1111-4111-8111-111111111111";
const std::string kDocument = "61111111-1111-4111-8111-111111111111";

// The act's new id is passed as the entity id, so two starts are two entities even though both are
// for kBook.
std::string start_operation(const std::string& id, std::optional<std::string> after) {
  protocol::Received act;
  act.event.action.value = protocol::cahier_vt::Start{};
  act.event.id = *protocol::Uuid::parse(new_id());
  act.event.cahier_id = *protocol::Uuid::parse(kBook);
  auto op = base_operation(id, kProject, act.event.id.to_string(), after);
  op.payload = protocol::Payload{act};
  return protocol::operation_to_json(op);
}

// The payload goes through read_payload_data instead of being filled field by field. Its hash is
// 64 repeated letters, not a digest of the data, so this chunk suits a test of dependencies and
// not one that compares bytes.
std::string chunk_operation(const std::string& id, const std::string& project, const std::string& after) {
  auto op = base_operation(id, project, new_id(), after);
  const std::string data = json{{"sourceId", kSource}, {"name", "plan.pdf"}, {"hash", std::string(64, 'a')},
                                {"kind", "pdf"}, {"size", 3}, {"index", 0}, {"data", "YWJj"}}
                               .dump();
  op.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(data));
  return protocol::operation_to_json(op);
}

// A new entity id per call lets copy_dependency tell the sheets apart; a shared one would match
// several pending rows.
std::string maintenance_operation(const std::string& id, const std::string& project, const std::string& after) {
  auto op = base_operation(id, project, new_id(), after);
  op.payload = protocol::Payload{protocol::FicheMaintenance{
      {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "t"}, {"repere", "P"}}, false}};
  return protocol::operation_to_json(op);
}

// Hash and size come from the caller, who must use those of the file it stores if the repair is to
// match the two.
std::string document_operation(const std::string& id, const std::string& hash, std::uint64_t size) {
  auto op = base_operation(id, kProject, kDocument, std::nullopt);
  op.payload = protocol::Payload{repair_test::plan_document(kSource, hash, size)};
  return protocol::operation_to_json(op);
}

class Repairs : public ::testing::Test {
 protected:
  // After opening, the database needs one user, because the project row names its creator, and
  // then the project that the geo_sources rows point to.
  void SetUp() override {
    auto conn = open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    // The project the stored files belong to.
    ASSERT_TRUE(db->execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES("
        "'00000000-0000-4000-8000-0000000000a1','Jean','Dupont','jdupont','x','technician','t');"
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
        kProject + "','Chantier','N','active','{}','00000000-0000-4000-8000-0000000000a1','t','t')"));
  }
  // An empty receipt_code stores a NULL receipt. Otherwise the receipt repeats the row's id and
  // status beside the code, so a start inserted with "rejected" and "vt_forbidden" carries a
  // refusal with that code and a null state.
  void insert(const std::string& id, const std::string& kind, const std::string& text, const std::string& status,
              const std::string& receipt_code = "", const std::string& project = kProject) {
    const std::optional<std::string> receipt =
        receipt_code.empty() ? std::nullopt
                             : std::optional<std::string>(json{{"operationId", id}, {"status", status},
                                                               {"code", receipt_code}, {"state", nullptr}}
                                                              .dump());
    // The nullptr holds position 2, so the request text stays parameter 5, which fills
    // request_json and, through its entityId, entity_id.
    auto r = db->execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
        "VALUES(?1,json_extract(?5,'$.entityId'),?3,?4,?5,?6,?7,'t')",
        id, nullptr, project, kind, text, status, receipt);
    ASSERT_TRUE(r) << r.error().text();
  }
  // Reads an optional so that SQL NULL shows up as the word null in angle brackets, distinct from
  // an empty string. An SQL error is returned in angle brackets too.
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::optional<std::string>>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? r->value_or("<null>") : "<" + r.error().text() + ">";
  }
  // The dependency of the pending copy of an entity's operation.
  std::string copy_dependency(const std::string& old_id) {
    // Goes from the old operation id to its entity, then to that entity's pending row. The text
    // none means the copy waits for nothing, whereas a missing copy gives the null marker of text.
    // An entity must have a single pending row, or the query reads just one of them.
    return text("SELECT coalesce(json_extract(request_json,'$.dependency'),'none') FROM sync_outbox WHERE "
                "status='pending' AND entity_id=(SELECT entity_id FROM sync_outbox WHERE operation_id='" +
                old_id + "')");
  }
  std::optional<Connection> db;
};

TEST_F(Repairs, FilesWaitingOnARefusedStartFollowWhatTheStartWaitedFor) {
  const std::string before = "a0000000-0000-4000-8000-000000000000";
  const std::string start = "a1111111-1111-4111-8111-111111111111";
  const std::string other_start = "a2222222-2222-4222-8222-222222222222";
  const std::string chunk = "b1111111-1111-4111-8111-111111111111";
  const std::string sheet = "b2222222-2222-4222-8222-222222222222";
  const std::string chained = "b3333333-3333-4333-8333-333333333333";
  const std::string elsewhere = "b4444444-4444-4444-8444-444444444444";
  const std::string other_code = "b5555555-5555-4555-8555-555555555555";
  // The operation named by before has no row here; it matters only as the dependency the chunk's
  // copy should inherit.
  insert(start, "cahier_vt_act", start_operation(start, before), "rejected", "vt_already_started");
  insert(other_start, "cahier_vt_act", start_operation(other_start, std::nullopt), "rejected", "vt_forbidden");
  // Blocked rows are repaired like pending ones: this chunk is blocked, the sheet chained behind
  // it pending.
  insert(chunk, "geo_source", chunk_operation(chunk, kProject, start), "blocked");
  // A sheet waiting on the same start is not a file: left alone.
  insert(sheet, "fiche_maintenance", maintenance_operation(sheet, kProject, start), "pending");
  // What waits on the chunk follows its copy, unless it belongs to another project.
  insert(chained, "fiche_maintenance", maintenance_operation(chained, kProject, chunk), "pending");
  insert(elsewhere, "fiche_maintenance", maintenance_operation(elsewhere, kOtherProject, chunk), "pending", "",
         kOtherProject);
  // Refused for another reason: the file keeps waiting.
  insert(other_code, "geo_source", chunk_operation(other_code, kProject, other_start), "pending");

  auto count = supersede_orphaned_act_dependents(*db);
  ASSERT_TRUE(count) << count.error().diagnostic();
  // The chunk and the sheet chained behind it; the three other waiting rows are not counted.
  EXPECT_EQ(*count, 2);
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + chunk + "'"), "superseded");
  // The chunk waited for start and start waited for before, so the copy skips the refused start.
  EXPECT_EQ(copy_dependency(chunk), before);
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + chained + "'"), "superseded");
  // The sheet's copy must name the new chunk operation. Keeping the old id would leave it waiting
  // for a superseded row.
  EXPECT_EQ(copy_dependency(chained),
            text("SELECT operation_id FROM sync_outbox WHERE status='pending' AND kind='geo_source' AND "
                 "entity_id=(SELECT entity_id FROM sync_outbox WHERE operation_id='" + chunk + "')"));
  for (const auto& left : {sheet, elsewhere, other_code})
    EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + left + "'"), "pending") << left;
  // Nothing more the second time.
  EXPECT_EQ(*supersede_orphaned_act_dependents(*db), 0);
}

TEST_F(Repairs, AnIncompleteDocumentGoesAgainBehindItsChunksWithANameCutOnACharacter) {
  // 262,145 bytes: two chunks, the second holding one byte.
  std::vector<std::uint8_t> bytes(protocol::geo::kGeoSourceChunkBytes + 1, 0x25);
  const std::string hash = sha256_hex(bytes);
  // 200 accented letters and a slash: 401 bytes, more than the 255 the platform takes.
  std::string name = "a/";
  // Each é takes two bytes in UTF-8, so the name reaches 2 + 200 * 2 = 402 bytes, and a cut at
  // exactly 255 would split a letter.
  for (int i = 0; i < 200; ++i) name += "é";
  // The file is stored under a new id, not kSource, so the id in the document cannot lead to it;
  // the digest they share can.
  ASSERT_TRUE(db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,'pdf',?5)",
                          new_id(), kProject, name, hash, as_blob(bytes)));
  // The first chunk is already accepted: it goes with its base's revision.
  const std::string first_chunk = protocol::geo::geo_source_chunk_entity_id(*protocol::Uuid::parse(kSource), 0);
  // Gives chunk 0 an accepted state at revision 3; chunk 1 has none. That difference shows up in
  // their base revisions below.
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('geo_source',?1,?2)", first_chunk,
                          json{{"entityId", first_chunk}, {"projectId", kProject}, {"revision", 3},
                               {"payload", {{"kind", "geo_source"}, {"data", {{"sourceId", kSource}, {"name", "x"},
                                            {"hash", hash}, {"kind", "pdf"}, {"size", bytes.size()}, {"index", 0},
                                            {"data", ""}}}}},
                               {"authorId", kOrganization}, {"authorName", "A"}, {"deviceId", kOrganization},
                               {"operationId", kOrganization}, {"acceptedAt", "t"}}
                              .dump()));
  const std::string document = "c1111111-1111-4111-8111-111111111111";
  const std::string waiting = "c2222222-2222-4222-8222-222222222222";
  insert(document, "project_document", document_operation(document, hash, bytes.size()), "rejected",
         "source_incomplete");
  insert(waiting, "fiche_maintenance", maintenance_operation(waiting, kProject, document), "blocked");

  auto done = repair_incomplete_document_sources(*db);
  ASSERT_TRUE(done) << done.error().diagnostic();
  // Each item reads index, base revision, length of the base64 data. The first chunk holds 262,144
  // bytes, and 87,382 groups of four characters make 349,528; the single byte left over makes one
  // group of 4. Revision 0 is what the chunk without an accepted state gets.
  EXPECT_EQ(text("SELECT group_concat(i,',') FROM (SELECT json_extract(request_json,'$.payload.data.index')||':'||"
                 "json_extract(request_json,'$.baseRevision')||':'||length(json_extract(request_json,"
                 "'$.payload.data.data')) AS i FROM sync_outbox WHERE kind='geo_source' ORDER BY sequence)"),
            "0:3:349528,1:0:4");
  const std::string sent_name =
      text("SELECT json_extract(request_json,'$.payload.data.name') FROM sync_outbox WHERE kind='geo_source' LIMIT 1");
  EXPECT_LE(sent_name.size(), 255u);
  // This is 254 bytes; a 127th letter would give 256.
  EXPECT_EQ(sent_name.size(), 2u + 2u * 126u);  // "a_" and whole letters only
  // The slash of the stored name is sent as an underscore.
  EXPECT_TRUE(sent_name.starts_with("a_é"));
  // One chain: the second chunk after the first, the document after the second, the sheet after the document.
  const std::string chunk0 = text("SELECT operation_id FROM sync_outbox WHERE kind='geo_source' ORDER BY sequence LIMIT 1");
  const std::string chunk1 =
      text("SELECT operation_id FROM sync_outbox WHERE kind='geo_source' ORDER BY sequence DESC LIMIT 1");
  EXPECT_EQ(text("SELECT coalesce(json_extract(request_json,'$.dependency'),'none') FROM sync_outbox WHERE "
                 "operation_id='" + chunk0 + "'"),
            "none");
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.dependency') FROM sync_outbox WHERE operation_id='" + chunk1 + "'"),
            chunk0);
  EXPECT_EQ(copy_dependency(document), chunk1);
  EXPECT_EQ(text("SELECT status FROM sync_outbox WHERE operation_id='" + document + "'"), "superseded");
  EXPECT_EQ(copy_dependency(waiting),
            text("SELECT operation_id FROM sync_outbox WHERE kind='project_document' AND status='pending'"));

  // Repaired once: the second call queues nothing.
  const std::string rows = text("SELECT count(*) FROM sync_outbox");
  // The refused document is now superseded and its copy is pending, so no row is left in the state
  // the repair looks for.
  ASSERT_TRUE(repair_incomplete_document_sources(*db));
  EXPECT_EQ(text("SELECT count(*) FROM sync_outbox"), rows);
}

TEST_F(Repairs, AnIncompleteDocumentWithoutItsFileWaitsAndOneWithAnAlteredCopyRefusesThePass) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  const std::string hash = sha256_hex(bytes);
  const std::string document = "d1111111-1111-4111-8111-111111111111";
  insert(document, "project_document", document_operation(document, hash, 3), "rejected", "source_incomplete");
  // No geo_sources row holds this digest. The call succeeds all the same, and the lone status
  // below shows that the document was neither replaced nor joined by new rows.
  ASSERT_TRUE(repair_incomplete_document_sources(*db));
  EXPECT_EQ(text("SELECT group_concat(status) FROM sync_outbox"), "rejected");

  // A stored copy whose bytes no longer give its digest.
  ASSERT_TRUE(db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'p.pdf',?3,'pdf',?4)",
                          new_id(), kProject, hash, as_blob(std::vector<std::uint8_t>{9, 9, 9})));
  // The digest column still matches the document and the altered bytes have the same length, 3, so
  // the damage shows only when the bytes are hashed again.
  auto refused = repair_incomplete_document_sources(*db);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Données de synchronisation invalides ; saisie conservée.");
}

}  // namespace
}  // namespace unit_database_sync_act_file_repairs
}  // namespace qv::database
