// Files leaving a bound workstation as chunk operations, on an in-memory profile: chunk boundaries, the
// chain they form, the names the platform accepts, and a Management document queued after its files.

#include <memory>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "database/sync/kinds/outbox_files.hpp"
#include "database/sync/outbox.hpp"
#include "database/schema/database.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/geo/records.hpp"

namespace unit_database_sync_outgoing_files {
namespace {

using namespace qv;
using protocol::Uuid;

const std::string kProject = "11111111-1111-4111-8111-111111111111";

// Dereferences the parse result directly, so the text must be a well-formed UUID.
Uuid uuid(std::string_view text) { return *Uuid::parse(text); }
// Borrows the string's storage; the tests keep the bytes in a named local for as long as the span
// is used.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class OutgoingFiles : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  // A fresh bound profile with one project (queued operations are never deleted).
  void open() {
    // Replacing the connection also discards the earlier in-memory database, so calling this again
    // in the middle of a test starts from an empty queue.
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db = std::make_unique<database::Connection>(std::move(*conn));
    // The cloud_profile_binding row is what makes the profile bound; tests delete it to get the
    // unbound case.
    exec("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
         "VALUES('u','Jean','Dupont','jdupont','x','technician','2026-01-01T00:00:00+00:00');"
         "INSERT INTO projects VALUES ('" + kProject + "','P','1',NULL,'active','{}',1,'u','t','t');"
         "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev')");
  }
  // A failed ASSERT here leaves only this helper: the test is marked as failed but its next lines
  // still run.
  void exec(const std::string& sql) {
    auto r = db->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // An SQL error comes back as text between angle brackets, so the comparison in the caller fails
  // and shows the reason. Callers read counts as count(*)||'' to obtain text.
  std::string text(const std::string& sql) {
    auto r = db->query_row<std::string>(sql);
    return r ? *r : "<" + r.error().text() + ">";
  }
  // Each queued operation as kind:index:size:chunk bytes:whether it depends on the one queued before it.
  std::string queued() {
    // The size field is that of the whole file, not of the chunk. IS treats two NULLs as equal, so
    // an operation with no dependency and no predecessor gives 1, as does a chunk that names the
    // one before it. The join on sequence-1 relies on sequence numbers without gaps. A payload
    // without chunk fields collapses to an empty part through coalesce.
    return text(
        "SELECT coalesce(group_concat(line,','),'') FROM (SELECT b.kind||':'||"
        "coalesce(json_extract(b.request_json,'$.payload.data.index')||':'||"
        "json_extract(b.request_json,'$.payload.data.size')||':'||"
        "length(json_extract(b.request_json,'$.payload.data.data'))||':','')||"
        "(json_extract(b.request_json,'$.dependency') IS a.operation_id) AS line "
        "FROM sync_outbox b LEFT JOIN sync_outbox a ON a.sequence=b.sequence-1 ORDER BY b.sequence)");
  }
  // The stored hash is computed from the same bytes, so a row starts out consistent; a test that
  // needs a mismatch must update the bytes afterwards.
  void store_file(const std::string& id, const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(db->execute("INSERT INTO geo_sources VALUES(?1,?2,?3,?4,'pdf',?5)", id, kProject, name,
                            sha256_hex(bytes), database::as_blob(bytes)));
  }

  std::unique_ptr<database::Connection> db;
};

TEST_F(OutgoingFiles, ChunksCoverTheFileInOrderEachAfterThePrevious) {
  struct Case {
    std::size_t bytes;
    std::string queued;  // Base64 of 262,144 bytes is 349,528 characters
  };
  // Base64 writes 4 characters for each started group of 3 bytes: 262,144 bytes make 87,382
  // groups, hence 349,528 characters. One byte more opens a second chunk of a single byte, which
  // takes 4 characters, and both chunks carry the total of 262145.
  const Case cases[] = {
      {1, "geo_source:0:1:4:1"},
      {262'144, "geo_source:0:262144:349528:1"},
      {262'145, "geo_source:0:262145:349528:1,geo_source:1:262145:4:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // queued() lists the whole outbox, so each case needs its own empty profile.
    open();
    const std::string bytes(c.bytes, 'x');
    const Uuid source = uuid(new_id());
    const std::string hash = sha256_hex(bytes);
    const database::OutgoingFile file{
        .source_id = source, .name = "plan.pdf", .hash = hash, .kind = "pdf", .bytes = bytes_of(bytes)};
    // The chain goes in empty and comes out holding the last operation queued, which is the second
    // chunk's in the 262,145-byte case.
    std::optional<Uuid> chain;
    ASSERT_TRUE(database::enqueue_file_chunks(*db, kProject, file, database::KnownChunk::kLeaveChain, chain));
    // The first chunk depends on nothing here, which the comparison with "no operation before" reads as 1.
    EXPECT_EQ(queued(), c.queued);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->to_string(), text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1"));
    // The entity id of a chunk can be recomputed from the source id and its index, here 0 for the
    // first operation.
    EXPECT_EQ(text("SELECT group_concat(entity_id) FROM sync_outbox WHERE sequence=(SELECT min(sequence) FROM "
                   "sync_outbox)"),
              protocol::geo::geo_source_chunk_entity_id(source, 0));

    // Known chunks are not queued again; only the document chain adopts their open operations.
    std::optional<Uuid> left;
    ASSERT_TRUE(database::enqueue_file_chunks(*db, kProject, file, database::KnownChunk::kLeaveChain, left));
    EXPECT_FALSE(left);
    std::optional<Uuid> joined;
    ASSERT_TRUE(database::enqueue_file_chunks(*db, kProject, file, database::KnownChunk::kJoinChain, joined));
    EXPECT_EQ(joined, chain);
    EXPECT_EQ(queued(), c.queued);
  }

  // Unbound, nothing leaves.
  open();
  exec("DELETE FROM cloud_profile_binding");
  const std::string bytes = "%PDF";
  std::optional<Uuid> chain;
  // The call still succeeds when unbound, and even kJoinChain leaves the chain empty because no
  // operation exists to join.
  ASSERT_TRUE(database::enqueue_file_chunks(
      *db, kProject,
      {.source_id = uuid(new_id()), .name = "a.pdf", .hash = sha256_hex(bytes), .kind = "pdf",
       .bytes = bytes_of(bytes)},
      database::KnownChunk::kJoinChain, chain));
  EXPECT_EQ(queued(), "");
  EXPECT_FALSE(chain);
}

TEST(OutgoingFileNames, SeparatorsReplacedAndCutOnACharacter) {
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "é";
  struct Case {
    std::string name;
    std::string sent;
  };
  // The slash, the backslash and the zero byte each become one underscore. The explicit length 6
  // keeps the zero byte in the input, since a plain literal would end there. The limit of 255
  // counts bytes, not letters: 300 ASCII letters are cut to 255, while the two-byte letters stop
  // at 254.
  const Case cases[] = {
      {"plan.pdf", "plan.pdf"},
      {"a/b\\c.pdf", "a_b_c.pdf"},
      {std::string("x\0y.md", 6), "x_y.md"},
      {std::string(300, 'a'), std::string(255, 'a')},
      {accented, accented.substr(0, 254)},  // 127 letters: a 128th would need byte 256
  };
  for (const Case& c : cases) EXPECT_EQ(database::replicable_file_name(c.name), c.sent) << c.name;
}

// Hash and size are derived from the bytes passed in, so they agree with a row that store_file
// wrote from the same bytes. The name is fixed to one that no stored file has.
protocol::DocumentVersion version(std::string_view source, const std::string& bytes) {
  protocol::DocumentVersion v;
  v.id = new_id();
  v.source_id = uuid(source);
  v.hash = sha256_hex(bytes);
  v.name = "note.pdf";
  v.kind = "pdf";
  v.size = bytes.size();
  v.uploaded_by = "u";
  v.uploaded_by_name = "U";
  v.uploaded_at = "2026-01-01T00:00:00Z";
  return v;
}

TEST_F(OutgoingFiles, DocumentGoesAfterItsNewFilesAndTheChunksStillWaiting) {
  const std::string a = "%PDF-a", b = "%PDF-b";
  const std::string a_id = "aaaaaaaa-0000-4000-8000-000000000001", b_id = "aaaaaaaa-0000-4000-8000-000000000002";
  store_file(a_id, "dossier/nord\\a.pdf", a);
  store_file(b_id, "b.pdf", b);
  protocol::ProjectDocument doc;
  doc.section = "105.02";
  doc.title = "Consignes";
  doc.created_by = "u";
  doc.created_at = "2026-01-01T00:00:00Z";
  doc.versions.push_back(version(a_id, a));
  doc.versions.push_back(version(b_id, b));
  const std::string doc_id = "33333333-3333-4333-8333-333333333333";

  // The second version's file is already on its way: the project's latest waiting change.
  const database::OutgoingFile waiting{
      .source_id = uuid(b_id), .name = "b.pdf", .hash = doc.versions[1].hash, .kind = "pdf", .bytes = bytes_of(b)};
  std::optional<Uuid> none;
  ASSERT_TRUE(database::enqueue_file_chunks(*db, kProject, waiting, database::KnownChunk::kLeaveChain, none));
  // The outbox holds a single operation at this point, so no ordering is needed to pick it.
  const std::string b_operation = text("SELECT operation_id FROM sync_outbox");

  ASSERT_TRUE(database::enqueue_project_document_operation(*db, kProject, doc_id, doc));
  // Read in queue order: b's chunk has no dependency, a's chunk depends on b's operation, and the
  // document, which has no name in its payload, names b's operation as well. b's file is not
  // queued a second time. The chunk of a carries the cleaned name of the geo_sources row, not the
  // "note.pdf" of the version.
  EXPECT_EQ(text("SELECT group_concat(kind||':'||coalesce(json_extract(request_json,'$.payload.data.name'),'')||':'||"
                 "coalesce(json_extract(request_json,'$.dependency'),''),',') FROM "
                 "(SELECT * FROM sync_outbox ORDER BY sequence)"),
            "geo_source:b.pdf:,geo_source:dossier_nord_a.pdf:" + b_operation + ",project_document::" + b_operation);
  EXPECT_EQ(text("SELECT entity_id FROM sync_outbox WHERE kind='project_document'"), doc_id);

  // Refusals: a file missing from the project, a file whose bytes changed, each before anything is queued.
  const std::string before = text("SELECT count(*)||'' FROM sync_outbox");
  // Only b's row is removed, while a's file stays valid, so the refusal comes from the missing
  // file. The row is put back before the next case to leave the changed bytes as the single cause
  // there.
  exec("DELETE FROM geo_sources WHERE id='" + b_id + "'");
  auto missing = database::enqueue_project_document_operation(*db, kProject, doc_id, doc);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "Storage");
  store_file(b_id, "b.pdf", b);
  // The hash column keeps the digest of "%PDF-a" while the bytes become "%PDF-c", of the same
  // length, so only hashing can tell them apart. The cast keeps the column a blob instead of text.
  exec("UPDATE geo_sources SET bytes=CAST('%PDF-c' AS BLOB) WHERE id='" + a_id + "'");
  auto changed = database::enqueue_project_document_operation(*db, kProject, doc_id, doc);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), database::kSyncDataInvalidMessage);
  // One count after both refusals is enough, since anything queued by either attempt would have
  // raised it.
  EXPECT_EQ(text("SELECT count(*)||'' FROM sync_outbox"), before);

  // Unbound, the document is not queued at all, even with its file missing.
  exec("DELETE FROM cloud_profile_binding; DELETE FROM geo_sources");
  // With the binding gone the call reports success, although the same missing file was an error
  // while the profile was bound.
  ASSERT_TRUE(database::enqueue_project_document_operation(*db, kProject, doc_id, doc));
  EXPECT_EQ(text("SELECT count(*)||'' FROM sync_outbox"), before);
}

}  // namespace

}  // namespace unit_database_sync_outgoing_files
