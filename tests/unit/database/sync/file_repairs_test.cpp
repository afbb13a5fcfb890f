// The file repairs of a push pass: a purged file named by an active document goes out again under a new
// identity (its chunks, the documents and what waited on the old chunks follow); chunks of purged files
// nothing needs, and documents deleted here or on the platform, are withdrawn with what waited on them moved
// past them; a start act received from the platform makes the refused local starts of its book obsolete.
// Each repair is run twice: the second run leaves every table byte for byte as the first left it.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/schema/database.hpp"
#include "database/sync/kinds/abandoned_starts.hpp"
#include "database/sync/kinds/file_repairs.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"
#include "support/sync_repairs.hpp"

namespace qv::database {
namespace unit_database_sync_file_repairs {

namespace {

namespace protocol = qv::protocol;
using nlohmann::json;
using repair_test::base_operation;

// Sets up outbox rows, stored files, documents, plans and accepted states, runs a repair, and
// compares statuses and dependencies with what is expected. Replaced rows stay as superseded and
// copy_of finds their copies through kind, entity and sequence, while dependencies live in the
// request JSON and are read from there. Where a test needs a clean database per case it calls
// SetUp again, which replaces the connection, so the case must insert what it needs after that
// call. The tables snapshot serves to show that a call changed nothing.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOtherProject = "12222222-2222-4222-8222-222222222222";
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kSource = "51111111-1111-4111-8111-111111111111";
const std::string kOtherSource = "52222222-2222-4222-8222-222222222222";
const std::string kDocument = "61111111-1111-4111-8111-111111111111";
const std::string kInvalid = "Données de synchronisation invalides ; saisie conservée.";

// 262,145 bytes: two chunks, the second holding one byte.
std::vector<std::uint8_t> file_bytes() { return std::vector<std::uint8_t>(protocol::geo::kGeoSourceChunkBytes + 1, 0x41); }

// The entity id is derived from source and index, so operations for the same chunk of a file share
// one entity while its two chunks differ. Hash and size are those of file_bytes, but data is the
// same short text for either chunk, not the real slice.
std::string chunk_operation(const std::string& id, const std::string& source, std::uint64_t index,
                            std::optional<std::string> after, const std::string& project = kProject) {
  const auto bytes = file_bytes();
  auto op = base_operation(
      id, project, protocol::geo::geo_source_chunk_entity_id(*protocol::Uuid::parse(source), index), after);
  const std::string data = json{{"sourceId", source},  {"name", "plan.pdf"}, {"hash", sha256_hex(bytes)},
                                {"kind", "pdf"},       {"size", bytes.size()}, {"index", index},
                                {"data", "QUFB"}}
                               .dump();
  op.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(data));
  return protocol::operation_to_json(op);
}

// A new entity id per call keeps the sheets apart, which copy_of needs since it looks the copy up
// by entity.
std::string maintenance_operation(const std::string& id, const std::string& project, std::optional<std::string> after) {
  auto op = base_operation(id, project, new_id(), after);
  op.payload = protocol::Payload{protocol::FicheMaintenance{
      {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "t"}, {"repere", "P"}}, false}};
  return protocol::operation_to_json(op);
}

// Names the file by source id and repeats the digest and size of file_bytes, which makes it agree
// with the row store_file writes. Deleted is a flag inside the payload, so a deleted document
// still names its file.
protocol::ProjectDocument document_naming(const std::string& source, bool deleted = false) {
  auto document = repair_test::plan_document(source, sha256_hex(file_bytes()), file_bytes().size());
  document.deleted = deleted;
  return document;
}

// The entity is kDocument, so several operations built here are successive versions of one
// document. The payload is never marked deleted; tests express a deletion through the stored
// document or the accepted state.
std::string document_operation(const std::string& id, std::optional<std::string> after,
                               const std::string& source = kSource) {
  auto op = base_operation(id, kProject, kDocument, after);
  op.payload = protocol::Payload{document_naming(source)};
  return protocol::operation_to_json(op);
}

// A plan names its files by id in document.sources, unlike a document, which names them in its
// versions.
std::string plan_operation(const std::string& id, const std::string& source) {
  auto op = base_operation(id, kProject, new_id(), std::nullopt);
  const std::string data =
      json{{"document", {{"id", "plan"}, {"sources", json::array({{{"id", source}}})}}}}.dump();
  op.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoPlan, std::string_view(data));
  return protocol::operation_to_json(op);
}

// The state as the platform accepted it, at revision 4. The author, device and operation ids all
// reuse kOrganization; the deleted flag is the one thing that varies between calls.
std::string document_state(bool deleted) {
  protocol::State state;
  state.entity_id = *protocol::Uuid::parse(kDocument);
  state.project_id = *protocol::Uuid::parse(kProject);
  state.revision = 4;
  state.payload = protocol::Payload{document_naming(kSource, deleted)};
  state.author_id = *protocol::Uuid::parse(kOrganization);
  state.author_name = "Ana";
  state.device_id = *protocol::Uuid::parse(kOrganization);
  state.operation_id = *protocol::Uuid::parse(kOrganization);
  state.accepted_at = "2025-01-01T00:00:00+00:00";
  return protocol::state_to_json(state);
}

// Holds one in-memory database in db. Since SetUp uses emplace, calling it again from a test
// destroys the old connection and its rows and starts with the user and the two projects alone.
class FileRepairs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db.emplace(std::move(*conn));
    ASSERT_TRUE(db->execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES("
        "'00000000-0000-4000-8000-0000000000a1','Jean','Dupont','jdupont','x','technician','t')"));
    for (const auto& project : {kProject, kOtherProject})
      ASSERT_TRUE(db->execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES(?1,"
          "'Chantier','N','active','{}','00000000-0000-4000-8000-0000000000a1','t','t')",
          project));
  }
  // The receipt argument has three forms. Empty stores NULL; text starting with a brace or an
  // angle bracket is stored as it is; anything else is taken as a refusal code and wrapped in
  // receipt JSON with the row's id and status, so "source_purged" becomes the code field.
  void insert(const std::string& id, const std::string& kind, const std::string& text, const std::string& status,
              const std::string& receipt = "", const std::string& project = kProject) {
    std::optional<std::string> receipt_text;
    if (!receipt.empty())
      receipt_text = receipt.starts_with("{") || receipt.starts_with("<")
                         ? receipt
                         : json{{"operationId", id}, {"status", status}, {"code", receipt}, {"state", nullptr}}.dump();
    // The entity_id is extracted from the request text, so this helper needs valid JSON; the tests
    // with broken rows run their own INSERT.
    auto r = db->execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
        "VALUES(?1,json_extract(?4,'$.entityId'),?2,?3,?4,?5,?6,'t')",
        id, project, kind, text, status, receipt_text);
    ASSERT_TRUE(r) << r.error().text();
  }
  void store_file() {
    const auto bytes = file_bytes();
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',"
                            "?3,'pdf',?4)",
                            kSource, kProject, sha256_hex(bytes), as_blob(bytes)));
  }
  void store_document(bool deleted) {
    ASSERT_TRUE(db->execute(
        "INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", kDocument,
        kProject, qv::json::to_json(document_naming(kSource, deleted))));
  }
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // A NULL result, such as a subquery that finds no row, becomes the word null in angle brackets,
  // and an SQL error is bracketed as well, so either shows plainly in a failed comparison.
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::optional<std::string>>("SELECT CAST((" + sql + ") AS TEXT)");
    return r ? r->value_or("<null>") : "<" + r.error().text() + ">";
  }
  std::string status(const std::string& id) {
    return text("SELECT status FROM sync_outbox WHERE operation_id='" + id + "'");
  }
  // The text none stands for a row that waits for nothing; a missing row gives the null marker of
  // text instead.
  std::string dependency(const std::string& id) {
    return text("SELECT coalesce(json_extract(request_json,'$.dependency'),'none') FROM sync_outbox WHERE "
                "operation_id='" + id + "'");
  }
  // The pending copy of a superseded operation (same entity, queued later).
  std::string copy_of(const std::string& id) {
    // The sequence condition demands a row queued after the original, so an older pending row of
    // the same entity is not mistaken for the copy.
    return text("SELECT operation_id FROM sync_outbox WHERE status='pending' AND kind=(SELECT kind FROM sync_outbox "
                "WHERE operation_id='" + id + "') AND entity_id=(SELECT entity_id FROM sync_outbox WHERE operation_id='" +
                id + "') AND sequence>(SELECT sequence FROM sync_outbox WHERE operation_id='" + id + "')");
  }
  std::string tables() { return repair_test::repair_tables(*db); }
  std::optional<Connection> db;
};

TEST_F(FileRepairs, APurgedFileNamedByAnActiveDocumentGoesOutAgainUnderANewIdentity) {
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  const std::string c1 = "c1111111-1111-4111-8111-111111111111";
  const std::string doc = "d1111111-1111-4111-8111-111111111111";
  const std::string waiting = "e1111111-1111-4111-8111-111111111111";
  const std::string chained = "e2222222-2222-4222-8222-222222222222";
  const std::string elsewhere = "e3333333-3333-4333-8333-333333333333";
  store_file();
  store_document(false);
  // Both chunks refused as purged: one re-import, the second row found superseded and passed over.
  insert(c0, "geo_source", chunk_operation(c0, kSource, 0, std::nullopt), "rejected", "source_purged");
  insert(c1, "geo_source", chunk_operation(c1, kSource, 1, c0), "rejected", "source_purged");
  // A document naming the file with no dependency, what waited on the old last chunk and on it in turn,
  // and a row of another project waiting on that chunk.
  insert(doc, "project_document", document_operation(doc, std::nullopt), "pending");
  insert(waiting, "fiche_maintenance", maintenance_operation(waiting, kProject, c1), "blocked");
  insert(chained, "fiche_maintenance", maintenance_operation(chained, kProject, waiting), "pending");
  insert(elsewhere, "fiche_maintenance", maintenance_operation(elsewhere, kOtherProject, c1), "pending", "",
         kOtherProject);

  auto done = repair_purged_geo_sources(*db);
  ASSERT_TRUE(done) << done.error().diagnostic();
  const std::string fresh = text("SELECT id FROM geo_sources WHERE id<>'" + kSource + "'");
  ASSERT_EQ(text("SELECT count(*) FROM geo_sources"), "2");
  // Both rows hold the same digest: the content is stored a second time, and the old row remains.
  EXPECT_EQ(text("SELECT count(DISTINCT sha256) FROM geo_sources"), "1");
  // The new file's two chunks, chained, the second holding one byte.
  EXPECT_EQ(text("SELECT group_concat(x,',') FROM (SELECT json_extract(request_json,'$.payload.data.index')||':'||"
                 "length(json_extract(request_json,'$.payload.data.data'))||':'||coalesce(json_extract(request_json,"
                 "'$.dependency'),'none') AS x FROM sync_outbox WHERE json_extract(request_json,"
                 "'$.payload.data.sourceId')='" + fresh + "' ORDER BY sequence)"),
            "0:349528:none,1:4:" + text("SELECT operation_id FROM sync_outbox WHERE json_extract(request_json,"
                                        "'$.payload.data.sourceId')='" + fresh + "' AND json_extract(request_json,"
                                        "'$.payload.data.index')=0"));
  // The last new chunk is the one with index 1, since 262,145 bytes fill one chunk of 262,144 and
  // leave one byte.
  const std::string last = text("SELECT operation_id FROM sync_outbox WHERE json_extract(request_json,"
                                "'$.payload.data.sourceId')='" + fresh + "' AND json_extract(request_json,"
                                "'$.payload.data.index')=1");
  for (const auto& old : {c0, c1, doc, waiting, chained}) EXPECT_EQ(status(old), "superseded") << old;
  // The row of the other project is left as it was, still naming the superseded chunk.
  EXPECT_EQ(status(elsewhere), "pending");
  EXPECT_EQ(dependency(elsewhere), c1);
  // The document names the new id and waits for its last chunk; the waiting rows follow.
  const std::string doc_copy = copy_of(doc);
  EXPECT_EQ(text("SELECT json_extract(request_json,'$.payload.data.versions[0].sourceId') FROM sync_outbox WHERE "
                 "operation_id='" + doc_copy + "'"),
            fresh);
  // A document that waited for nothing now has to wait, or it could reach the platform before its
  // file.
  EXPECT_EQ(dependency(doc_copy), last);
  EXPECT_EQ(dependency(copy_of(waiting)), last);
  // The chain is rebuilt link by link: the copy of chained names the copy of waiting, not the
  // superseded row.
  EXPECT_EQ(dependency(copy_of(chained)), copy_of(waiting));
  // The stored document too, its revision unchanged.
  EXPECT_EQ(text("SELECT json_extract(payload,'$.versions[0].sourceId')||':'||revision FROM project_documents"),
            fresh + ":1");

  // The old chunks are superseded and the new ones pending, so a second call finds no purged
  // refusal to act on; acting again would store a third file.
  const std::string once = tables();
  ASSERT_TRUE(repair_purged_geo_sources(*db));
  EXPECT_EQ(tables(), once);
}

TEST_F(FileRepairs, APurgedFileWaitsWhileItsConditionHoldsAndAnAlteredCopyRefusesTheStep) {
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  // The setup field is either the word plan, which queues a plan operation, or SQL run after the
  // common rows, or empty. The refused field tells whether the repair must return an error; in the
  // other cases it must succeed and change nothing.
  struct Case {
    const char* name;
    bool deleted_document;
    std::string setup;
    bool refused;
  };
  // The first four leave the purged file alone: its document is deleted, a plan naming it is still
  // queued, an accepted document version names it, or there are no bytes to send again. In the
  // last, 10 bytes are left of a file recorded with 262,145, and the step fails instead of
  // skipping.
  const std::vector<Case> cases = {
      {"document deleted here", true, "", false},
      {"plan on its way", false, "plan", false},
      {"version received", false,
       "INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document','" + kDocument +
           "','{\"projectId\":\"" + kProject + "\",\"payload\":{\"data\":{\"versions\":[{\"sourceId\":\"" + kSource +
           "\"}]}}}')",
       false},
      {"no copy here", false, "DELETE FROM geo_sources", false},
      {"copy of another length", false, "UPDATE geo_sources SET bytes=substr(bytes,1,10)", true},
  };
  for (const Case& c : cases) {
    SetUp();
    store_file();
    store_document(c.deleted_document);
    insert(c0, "geo_source", chunk_operation(c0, kSource, 0, std::nullopt), "rejected", "source_purged");
    if (c.setup == "plan") {
      const std::string plan = new_id();
      insert(plan, "geo_plan", plan_operation(plan, kSource), "pending");
    } else if (!c.setup.empty()) {
      exec(c.setup);
    }
    // Taken after the setup, so that the comparison shows what the repair did and not what the
    // case prepared.
    const std::string before = tables();
    auto done = repair_purged_geo_sources(*db);
    if (c.refused) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error().message(), kInvalid) << c.name;
    } else {
      ASSERT_TRUE(done) << c.name << ": " << done.error().diagnostic();
      EXPECT_EQ(tables(), before) << c.name;
      EXPECT_EQ(status(c0), "rejected") << c.name;
    }
  }
}

TEST_F(FileRepairs, ChunksOfAPurgedFileNothingNeedsAreWithdrawnAndWhatWaitedMovesPastThem) {
  const std::string first = "a0000000-0000-4000-8000-000000000000";
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  const std::string c1 = "c1111111-1111-4111-8111-111111111111";
  const std::string waiting = "e1111111-1111-4111-8111-111111111111";
  const std::string chained = "e2222222-2222-4222-8222-222222222222";
  const std::string refused = "e3333333-3333-4333-8333-333333333333";
  const std::string elsewhere = "e4444444-4444-4444-8444-444444444444";
  const std::string unreadable = "c2222222-2222-4222-8222-222222222222";
  struct Case {
    const char* name;
    std::string needed_by;  // "", "document", "plan"
  };
  for (const Case& c : {Case{"nothing needs it", ""}, Case{"an active document names it", "document"},
                        Case{"a plan on its way names it", "plan"}}) {
    SetUp();
    // The order is first, c0, c1, then waiting. When both chunks go, following the dependencies
    // back from c1 through c0 ends at first, which is where the copy of waiting should attach.
    insert(first, "fiche_maintenance", maintenance_operation(first, kProject, std::nullopt), "pending");
    insert(c0, "geo_source", chunk_operation(c0, kSource, 0, first), "rejected", "source_purged");
    // This chunk was not refused itself. It goes because the receipt of c0 marks the whole source
    // as purged.
    insert(c1, "geo_source", chunk_operation(c1, kSource, 1, c0), "blocked");
    insert(waiting, "fiche_maintenance", maintenance_operation(waiting, kProject, c1), "pending");
    insert(chained, "fiche_maintenance", maintenance_operation(chained, kProject, waiting), "blocked");
    // A row already refused is not one the withdrawal queues again, whatever it depends on.
    insert(refused, "fiche_maintenance", maintenance_operation(refused, kProject, c1), "rejected", "invalid");
    insert(elsewhere, "fiche_maintenance", maintenance_operation(elsewhere, kOtherProject, c1), "pending", "",
           kOtherProject);
    // A receipt that is not JSON never makes a source purged.
    insert(unreadable, "geo_source", chunk_operation(unreadable, kOtherSource, 0, std::nullopt), "rejected",
           "<source_purged>");
    // The document is in project_documents and not in the outbox: being active locally is enough
    // to keep the chunks.
    if (c.needed_by == "document") store_document(false);
    const std::string plan = new_id();
    // For the plan it is the queued operation that counts, and a blocked one counts too.
    if (c.needed_by == "plan") insert(plan, "geo_plan", plan_operation(plan, kSource), "blocked");
    const std::string before = tables();

    auto done = repair_project_document_sources(*db);
    ASSERT_TRUE(done) << c.name << ": " << done.error().diagnostic();
    if (!c.needed_by.empty()) {
      EXPECT_EQ(tables(), before) << c.name;
      continue;
    }
    EXPECT_EQ(status(c0), "superseded");
    EXPECT_EQ(status(c1), "superseded");
    // Onto what the first withdrawn chunk waited for; the chain behind follows the copy.
    EXPECT_EQ(dependency(copy_of(waiting)), first);
    EXPECT_EQ(status(waiting), "superseded");
    EXPECT_EQ(dependency(copy_of(chained)), copy_of(waiting));
    // A refused row, and a row of another project, keep their row and their dependency.
    EXPECT_EQ(status(refused) + dependency(refused), "rejected" + c1);
    EXPECT_EQ(status(elsewhere) + dependency(elsewhere), "pending" + c1);
    EXPECT_EQ(status(unreadable), "rejected");
    const std::string once = tables();
    ASSERT_TRUE(repair_project_document_sources(*db));
    EXPECT_EQ(tables(), once) << c.name;
  }
}

// Deleted locally and never accepted means the platform has no document to delete, so the queued
// operations can go. Once there is an accepted state the platform holds the document, and the rows
// must stay.
TEST_F(FileRepairs, DocumentsDeletedBeforeThePlatformTookThemAreWithdrawn) {
  const std::string d0 = "d0000000-0000-4000-8000-000000000000";
  const std::string d1 = "d1111111-1111-4111-8111-111111111111";
  const std::string after = "e1111111-1111-4111-8111-111111111111";
  struct Case {
    const char* name;
    bool deleted_here;
    bool accepted_once;
    bool withdrawn;
  };
  for (const Case& c : {Case{"deleted before any acceptance", true, false, true},
                        Case{"deleted after an acceptance", true, true, false},
                        Case{"still active", false, false, false}}) {
    SetUp();
    store_document(c.deleted_here);
    if (c.accepted_once) {
      ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document',?1,?2)",
                              kDocument, document_state(false)));
    }
    // Two versions of one document, the first refused and the second waiting for it. Neither
    // payload says deleted, so the deletion is visible in project_documents alone.
    insert(d0, "project_document", document_operation(d0, std::nullopt), "rejected", "invalid");
    insert(d1, "project_document", document_operation(d1, d0), "pending");
    insert(after, "fiche_maintenance", maintenance_operation(after, kProject, d1), "pending");
    const std::string before = tables();
    ASSERT_TRUE(repair_project_document_sources(*db)) << c.name;
    if (!c.withdrawn) {
      EXPECT_EQ(tables(), before) << c.name;
      continue;
    }
    EXPECT_EQ(status(d0) + status(d1), "supersededsuperseded");
    // The sheet waited for d1, d1 for d0, and d0 for nothing; with both withdrawn the copy is left
    // without a dependency.
    EXPECT_EQ(dependency(copy_of(after)), "none");
    const std::string once = tables();
    ASSERT_TRUE(repair_project_document_sources(*db));
    EXPECT_EQ(tables(), once);
  }
}

// Two decisions are checked side by side. The document's operation goes when the accepted state is
// deleted; the chunk goes only if, in addition, its source is purged and no plan or active
// document names it.
TEST_F(FileRepairs, DocumentsThePlatformHoldsDeletedGoWithTheirPurgedFilesNothingNames) {
  const std::string doc = "d1111111-1111-4111-8111-111111111111";
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  struct Case {
    const char* name;
    bool base_deleted;
    bool purged;
    std::string named_by;  // "", "document", "plan"
    std::string document_status;
    std::string chunk_status;
  };
  // In the fourth case the chunk is refused for another reason, so it stays even though its
  // document goes. In the fifth the document is alive on the platform, so its queued operation
  // stays and the file it names is kept.
  const std::vector<Case> cases = {
      {"deleted there, purged, unnamed", true, true, "", "superseded", "superseded"},
      {"deleted there, file named by a local plan", true, true, "plan", "superseded", "rejected"},
      {"deleted there, file named by an active document", true, true, "document", "superseded", "rejected"},
      {"deleted there, file not purged", true, false, "", "superseded", "rejected"},
      {"alive there", false, true, "", "pending", "rejected"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Here the deletion is known from the accepted state; this test stores no local row for
    // kDocument.
    ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document',?1,?2)",
                            kDocument, document_state(c.base_deleted)));
    insert(doc, "project_document", document_operation(doc, std::nullopt), "pending");
    insert(c0, "geo_source", chunk_operation(c0, kSource, 0, std::nullopt), "rejected",
           c.purged ? "source_purged" : "invalid");
    if (c.named_by == "document") {
      // This document gets an id of its own, so the accepted deletion of kDocument does not apply
      // to it.
      ASSERT_TRUE(db->execute(
          "INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", new_id(),
          kProject, qv::json::to_json(document_naming(kSource))));
    }
    if (c.named_by == "plan") {
      ASSERT_TRUE(db->execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,"
                              "?3,'t')",
                              new_id(), kProject, json{{"sources", json::array({{{"id", kSource}}})}}.dump()));
    }
    ASSERT_TRUE(repair_project_document_bases(*db)) << c.name;
    EXPECT_EQ(status(doc), c.document_status) << c.name;
    EXPECT_EQ(status(c0), c.chunk_status) << c.name;
    const std::string once = tables();
    ASSERT_TRUE(repair_project_document_bases(*db));
    EXPECT_EQ(tables(), once) << c.name;
  }
  // An accepted state that does not read refuses the step.
  SetUp();
  // A revision that is text cannot be read as part of a state. Going on would mean deciding about
  // the document without knowing whether it is deleted, so the step must fail.
  ASSERT_TRUE(db->execute(
      "INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document',?1,'{\"revision\":\"x\"}')",
      kDocument));
  insert(doc, "project_document", document_operation(doc, std::nullopt), "pending");
  auto refused = repair_project_document_bases(*db);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kInvalid);
}

// Checks repair_project_documents, which makes both withdrawals in one call. The two halves show
// that the second decides on current rows, whether or not the first changed them.
TEST_F(FileRepairs, BothDocumentWithdrawalsTogetherDecideAsEachAlone) {
  const std::string doc = "d1111111-1111-4111-8111-111111111111";
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  // Nothing for the first to do: the second reads what the first read, and withdraws the document.
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document',?1,?2)",
                          kDocument, document_state(true)));
  // No chunk is queued and no document is deleted locally, so the first withdrawal leaves the
  // outbox untouched.
  insert(doc, "project_document", document_operation(doc, std::nullopt), "pending");
  ASSERT_TRUE(repair_project_documents(*db));
  EXPECT_EQ(status(doc), "superseded");

  // The first moves the document past its withdrawn file: the second meets the moved copy, not the reading
  // the first took, and withdraws it too.
  SetUp();
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document',?1,?2)",
                          kDocument, document_state(true)));
  insert(c0, "geo_source", chunk_operation(c0, kSource, 0, std::nullopt), "rejected", "source_purged");
  // The document waits on the chunk that the first withdrawal removes, so it is superseded and
  // queued again as a copy before its own deletion on the platform is acted on.
  insert(doc, "project_document", document_operation(doc, c0), "pending");
  ASSERT_TRUE(repair_project_documents(*db));
  EXPECT_EQ(status(c0), "superseded");
  // Two rows: the original, superseded by the move past c0, and its copy, superseded by the second
  // withdrawal. A pending one here would mean that the decision was made on rows read before the
  // move.
  EXPECT_EQ(text("SELECT group_concat(status,',') FROM sync_outbox WHERE kind='project_document'"),
            "superseded,superseded");
  const std::string once = tables();
  ASSERT_TRUE(repair_project_documents(*db));
  EXPECT_EQ(tables(), once);
}

// The first repair reads the outbox inside a savepoint that is then rolled back. A second repair
// that reused that reading would see doc as accepted and other as queued, and would pass over the
// document it has to withdraw.
TEST_F(FileRepairs, AReadingUndoneWithItsPassIsNotHandedOn) {
  const std::string doc = "d1111111-1111-4111-8111-111111111111";
  const std::string other = "d2222222-2222-4222-8222-222222222222";
  ASSERT_TRUE(db->execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project_document',?1,?2)",
                          kDocument, document_state(true)));
  insert(doc, "project_document", document_operation(doc, std::nullopt), "pending");
  // A pass that settled the document's row and queued another one, read them, then was undone: the counters
  // stay where the reading left them.
  ASSERT_TRUE(db->execute("SAVEPOINT pass"));
  ASSERT_TRUE(db->execute("UPDATE sync_outbox SET status='accepted' WHERE operation_id=?1", doc));
  auto op = base_operation(other, kProject, "62222222-2222-4222-8222-222222222222", std::nullopt);
  op.payload = protocol::Payload{document_naming(kSource)};
  insert(other, "project_document", protocol::operation_to_json(op), "pending");
  ASSERT_TRUE(repair_project_document_sources(*db));
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE is needed to end it.
  ASSERT_TRUE(db->execute("ROLLBACK TO pass"));
  ASSERT_TRUE(db->execute("RELEASE pass"));
  // The document deleted there is back, and withdrawn.
  ASSERT_TRUE(repair_project_document_bases(*db));
  EXPECT_EQ(status(doc), "superseded");
  // The row queued inside the savepoint is gone, which text reports as its null marker.
  EXPECT_EQ(status(other), "<null>");
}

// The broken row has no readable link to the chunk. It still stops the step, since a row that does
// not read might depend on what is about to be withdrawn.
TEST_F(FileRepairs, AnOpenRowThatDoesNotReadRefusesTheWithdrawals) {
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  const std::string broken = "e9999999-9999-4999-8999-999999999999";
  // Not JSON, an envelope whose ids do not read, an envelope without them.
  for (const char* text : {"{", R"({"organizationId":"x"})", R"({"schema":1})"}) {
    SetUp();
    insert(c0, "geo_source", chunk_operation(c0, kSource, 0, std::nullopt), "rejected", "source_purged");
    // Written directly because insert would run json_extract on the text, which SQLite refuses for
    // malformed JSON. The operation id also fills entity_id.
    ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                            "created_at) VALUES(?1,?1,?2,'fiche_maintenance',?3,'pending','t')",
                            broken, kProject, std::string(text)));
    auto refused = repair_project_document_sources(*db);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message(), kInvalid) << text;
    // The chunk keeps its refusal: the error comes without part of the withdrawal being left
    // behind.
    EXPECT_EQ(status(c0), "rejected") << text;
  }
}

// Each field of a waiting row's envelope, spoiled in turn, refuses the withdrawals; the row unspoiled, or
// spoiled only where the envelope is not read, lets them through.
TEST_F(FileRepairs, EachFieldOfAnOpenRowsEnvelopeIsChecked) {
  // One case spoils one field, and the chunk shows the result: it is withdrawn if the row reads
  // and stays refused if not.
  const std::string c0 = "c0000000-0000-4000-8000-000000000000";
  const std::string row = "e9999999-9999-4999-8999-999999999999";
  // Waiting on an operation this outbox no longer holds: the withdrawal never queues it again.
  const json whole = json::parse(maintenance_operation(row, kProject, "d0000000-0000-4000-8000-000000000000"));
  // The members are where to write, what to write, and whether the step must fail. A wrong type,
  // an id that is not one, a kind with a space in it, even a trailing one, and a null where an id
  // is required all refuse. A null dependency is as good as none, and baseRevision is not examined
  // here, so text in it does not stop the step.
  const struct {
    const char* pointer;
    json value;
    bool refused;
  } cases[] = {
      {"/organizationId", 7, true},
      {"/projectId", "bad\"id", true},
      {"/entityId", nullptr, true},
      {"/payload/kind", "fiche maintenance", true},
      {"/payload/kind", "fiche_maintenance ", true},
      {"/dependency", 12, true},
      {"/dependency", "not-an-id", true},
      {"/dependency", nullptr, false},
      {"/baseRevision", "text", false},
  };
  for (const auto& c : cases) {
    SetUp();
    json spoiled = whole;
    spoiled[json::json_pointer(c.pointer)] = c.value;
    insert(c0, "geo_source", chunk_operation(c0, kSource, 0, std::nullopt), "rejected", "source_purged");
    // The project_id and kind columns stay correct whatever is spoiled, so a refusal can come only
    // from the envelope in request_json.
    ASSERT_TRUE(db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,"
                            "created_at) VALUES(?1,?1,?2,'fiche_maintenance',?3,'pending','t')",
                            row, kProject, spoiled.dump()));
    auto done = repair_project_document_sources(*db);
    EXPECT_EQ(!done, c.refused) << c.pointer << " " << c.value.dump();
    if (!done) {
      EXPECT_EQ(done.error().message(), kInvalid) << c.pointer;
    }
    EXPECT_EQ(status(c0), c.refused ? "rejected" : "superseded") << c.pointer << " " << c.value.dump();
  }
}

// ---- Received start acts ----

const std::string kBook = "21111111-1111-4111-8111-111111111111";
const std::string kOtherBook = "22222222-2222-4222-8222-222222222222";

// Each call gives the act a new id, so a local and a received act do not match by id. What can
// match is the book and the snapshot, of which state and updated_at are set here.
protocol::Received start_act(const std::string& book, const std::string& state, const std::string& updated_at) {
  protocol::Received act;
  protocol::cahier_vt::Start start;
  start.snapshot->state = state;
  start.snapshot->updated_at = updated_at;
  act.event.action.value = start;
  act.event.id = *protocol::Uuid::parse(new_id());
  act.event.cahier_id = *protocol::Uuid::parse(book);
  return act;
}

TEST_F(FileRepairs, AReceivedStartSupersedesTheRefusedLocalStartsOfItsBookWithTheSameSnapshot) {
  struct Case {
    const char* name;
    protocol::Received local;
    std::string code;
    std::string after;
  };
  // Built as a start for the same book and then given another action, so the action is what sets
  // it apart from the first case.
  protocol::Received other_act = start_act(kBook, "ouvert", "t1");
  other_act.event.action.value = protocol::cahier_vt::Withdraw{};
  // The received start has state ouvert and date t2. Local dates t1 and t9 both differ from it and
  // are still superseded, so the date is not part of the comparison; the state is, as clos shows.
  // Both vt_already_started and vt_snapshot_changed qualify, vt_forbidden does not.
  const std::vector<Case> cases = {
      {"same book, same snapshot", start_act(kBook, "ouvert", "t1"), "vt_already_started", "superseded"},
      {"same book, snapshot dated otherwise", start_act(kBook, "ouvert", "t9"), "vt_snapshot_changed", "superseded"},
      {"same book, other snapshot", start_act(kBook, "clos", "t1"), "vt_already_started", "rejected"},
      {"other book", start_act(kOtherBook, "ouvert", "t1"), "vt_already_started", "rejected"},
      {"refused for another reason", start_act(kBook, "ouvert", "t1"), "vt_forbidden", "rejected"},
      {"not a start", other_act, "vt_already_started", "rejected"},
  };
  // Ids are kept in the order of cases, so that ids[i] belongs to cases[i] in the check below.
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    const std::string id = new_id();
    ids.push_back(id);
    auto op = base_operation(id, kProject, c.local.event.id.to_string(), std::nullopt);
    op.payload = protocol::Payload{c.local};
    insert(id, "cahier_vt_act", protocol::operation_to_json(op), "rejected", c.code);
  }
  // An act that is not a start changes nothing.
  protocol::Received withdrawal = start_act(kBook, "ouvert", "t2");
  withdrawal.event.action.value = protocol::cahier_vt::Withdraw{};
  const std::string before = tables();
  ASSERT_TRUE(supersede_stale_cahier_acts(*db, withdrawal));
  EXPECT_EQ(tables(), before);

  auto done = supersede_stale_cahier_acts(*db, start_act(kBook, "ouvert", "t2"));
  ASSERT_TRUE(done) << done.error().diagnostic();
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(status(ids[i]), cases[i].after) << cases[i].name;
  const std::string once = tables();
  // A second start act, with another id but the same snapshot, finds nothing further to supersede.
  ASSERT_TRUE(supersede_stale_cahier_acts(*db, start_act(kBook, "ouvert", "t2")));
  EXPECT_EQ(tables(), once);
}

}  // namespace
}  // namespace unit_database_sync_file_repairs
}  // namespace qv::database
