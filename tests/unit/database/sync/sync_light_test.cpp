/*
 * Checks that base64 file data is taken out of stored sync texts when a local row holds the same
 * bytes, and put back from that row later. The text builders nest: data goes into a payload, the
 * payload into an operation or a state, the state into a receipt, so one chunk can sit in several
 * columns. The Lightening fixture inserts such texts, calls lighten_sync_payloads through run(),
 * then compares columns, sync_light markers and triggers. The last tests cover a failure while a
 * database opens, the limit of the cache, and the file kept between runs, whose state lives
 * outside any fixture.
 */
#include "database/sync/sync_light.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/schema/database.hpp"
#include "database/sync/kinds/received_chunks.hpp"
#include "domain/encoding.hpp"
#include "protocol/envelope.hpp"
#include "support/schema_db.hpp"

namespace qv::database {
namespace unit_database_sync_sync_light {

namespace {

using testing::file_bytes;
using testing::LogCapture;
using testing::schema_db;

constexpr std::string_view kProject = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";
constexpr std::string_view kOrganization = "a3c4e5f6-0718-4293-a4b5-c6d7e8f90a1b";
constexpr std::string_view kAuthor = "5e1d7a52-3f0c-4d8e-b1a6-9c2b7e4f0a13";
constexpr std::string_view kDevice = "d0e1f2a3-b4c5-4d6e-8f70-8192a3b4c5d6";

// Chunks are 262,144 bytes and the last one may be shorter: for a file of 262,145 bytes, index 1
// runs from 262,144 to 262,145 and holds one byte. The start must not lie past the end of the
// file, because `end - start` is unsigned.
std::string slice_base64(const Blob& file, std::size_t index) {
  const std::size_t start = index * 262'144;
  const std::size_t end = std::min(file.size(), start + 262'144);
  return base64_encode(std::span(file).subspan(start, end - start));
}

// The data of a geo_source payload, keys in the sender's order.
std::string geo_source_data(std::string_view source_id, const Blob& file, std::size_t index, const std::string& data) {
  // The hash and the size describe the whole file, not the chunk; only the index and the data
  // change from one chunk to the next. The key order counts, because a restored operation is later
  // compared with this text character by character.
  return R"({"sourceId":")" + std::string(source_id) + R"(","name":"plan.pdf","hash":")" + sha256_hex(file) +
         R"(","kind":"pdf","size":)" + std::to_string(file.size()) + R"(,"index":)" + std::to_string(index) +
         R"(,"data":")" + data + R"("})";
}

std::string photo_data(const Blob& photo, const std::string& data) {
  return R"({"cahierId":"c1","reserveId":"r1","name":"photo.jpg","mime":"image/jpeg","sha256":")" +
         sha256_hex(photo) + R"(","data":")" + data + R"("})";
}

std::string payload_text(std::string_view kind, const std::string& data) {
  return R"({"kind":")" + std::string(kind) + R"(","data":)" + data + "}";
}

// The payload goes in as raw JSON, not as a quoted string, so its base64 stays readable under
// `$.payload.data.data` and can be cut out by plain text replacement.
std::string operation_text(std::string_view op, std::string_view entity, const std::string& payload,
                           std::int64_t base = 0) {
  return R"({"schema":1,"operationId":")" + std::string(op) + R"(","organizationId":")" + std::string(kOrganization) +
         R"(","projectId":")" + std::string(kProject) + R"(","entityId":")" + std::string(entity) +
         R"(","baseRevision":)" + std::to_string(base) + R"(,"dependency":null,"resolves":null,"payload":)" + payload +
         "}";
}

// Embeds the same payload text as the operation, so a state carries its own full copy of the file
// data, and so does each receipt built around that state.
std::string state_text(std::string_view op, std::string_view entity, const std::string& payload, int revision = 1) {
  return R"({"entityId":")" + std::string(entity) + R"(","projectId":")" + std::string(kProject) +
         R"(","revision":)" + std::to_string(revision) + R"(,"payload":)" + payload + R"(,"authorId":")" +
         std::string(kAuthor) + R"(","authorName":"Agent","deviceId":")" + std::string(kDevice) +
         R"(","operationId":")" + std::string(op) + R"(","acceptedAt":"2026-03-01T10:00:00Z"})";
}

// An empty code and an absent state both become a bare JSON null. A receipt without a state
// therefore carries no file data at all.
std::string receipt_text(std::string_view op, const std::optional<std::string>& state,
                         std::string_view code = "") {
  return R"({"operationId":")" + std::string(op) + R"(","status":"accepted","code":)" +
         (code.empty() ? std::string("null") : "\"" + std::string(code) + "\"") +
         R"(,"state":)" + state.value_or("null") + "}";
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches everywhere, and with an empty
// `to` the loop would never advance.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// GoogleTest builds a new fixture object for each test, so schema_db() is called anew each time.
// The ASSERTs inside the void helpers leave only the helper when they fail; the calling test
// records the failure and goes on.
struct Lightening : ::testing::Test {
  Connection conn = schema_db();

  // The helpers insert rows that name a project no test creates. With foreign keys enforced, any
  // such reference declared in the schema would make these inserts fail.
  void SetUp() override { ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys=OFF;")); }

  // Stores the file under its true hash. A test that needs bytes and hash to disagree has to write
  // its own INSERT.
  void store_file(std::string_view id, const Blob& file) {
    ASSERT_TRUE(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)", id, kProject,
                             sha256_hex(file), file));
  }
  void store_photo(std::string_view id, const Blob& photo) {
    ASSERT_TRUE(conn.execute(
        "INSERT INTO cahier_vt_photos VALUES(?1,?2,'c1','r1','photo.jpg','image/jpeg',?3,?4,'2026-03-01T10:00:00Z')",
        id, kProject, sha256_hex(photo), photo));
  }
  // An operation with its base in its row, as earlier builds kept it, or beside it (`base_beside`), as this one
  // queues it.
  void outbox(std::string_view op, std::string_view entity, std::string_view kind, const std::string& request,
              std::string_view status, const std::optional<std::string>& receipt,
              const std::optional<std::string>& base, bool base_beside = false) {
    ASSERT_TRUE(conn.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,receipt_json,"
        "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'2026-03-01T10:00:00Z')",
        op, entity, kProject, kind, request, base_beside ? std::nullopt : base, status, receipt));
    // last_insert_rowid() must still be the outbox row inserted just above, so no other insert may
    // come between the two. It becomes the sequence that links the base to its operation.
    if (base_beside && base) {
      ASSERT_TRUE(conn.execute("INSERT INTO sync_outbox_bases VALUES(last_insert_rowid(),?1)", *base));
    }
  }
  void history(std::string_view op, const std::string& receipt) {
    ASSERT_TRUE(conn.execute(
        "INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'2026-03-01')", op,
        receipt));
  }
  void base(std::string_view kind, std::string_view entity, const std::string& state) {
    ASSERT_TRUE(conn.execute("INSERT INTO sync_bases VALUES(?1,?2,?3)", kind, entity, state));
  }
  // A query without a value records a failure and returns an empty string, so the caller's own
  // comparison still runs. The key is bound to ?1, which each query must use.
  std::string column(const std::string& sql, std::string_view key) {
    auto v = conn.query_row<std::string>(sql, key);
    EXPECT_TRUE(v) << sql;
    return v ? *v : "";
  }
  // EXISTS yields one row holding 0 or 1, so an absent key reads as false rather than as a missing
  // row. The sync_light table itself has to exist.
  bool marked(std::string_view key) {
    return *conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sync_light WHERE key=?1)", key);
  }
  std::string trigger_sql(std::string_view name) {
    return column("SELECT sql FROM sqlite_master WHERE type='trigger' AND name=?1", name);
  }
  // Returns the number of bytes saved, where 0 means there was nothing to take out. A failure is
  // recorded here and returned as -1, which cannot be mistaken for a count.
  std::int64_t run() {
    auto saved = lighten_sync_payloads(conn);
    EXPECT_TRUE(saved) << saved.error().diagnostic();
    return saved ? *saved : -1;
  }
};

constexpr std::string_view kOp = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kSource = "7d4c2b1a-0f9e-4d8c-b7a6-5f4e3d2c1b0a";

// The operation's base lightened where it is kept: in its row (an earlier build's) or beside it.
struct BaseKept : Lightening, ::testing::WithParamInterface<bool> {};

// One byte more than a full chunk makes index 1 the short last chunk, so the slice bounds are
// exercised as well. The test runs once for each place where the base may be kept.
TEST_P(BaseKept, AcceptedGeoSourceIsLightenedEverywhereAndInflatedBack) {
  const bool beside = GetParam();
  const Blob file = file_bytes(262'145);
  const std::string full = slice_base64(file, 1);
  const std::string payload = payload_text("geo_source", geo_source_data(kSource, file, 1, full));
  const std::string state = state_text(kOp, kSource, payload);
  const std::string request = operation_text(kOp, kSource, payload);
  const std::string receipt = receipt_text(kOp, state);
  // Differs from the current receipt only by its code, so the history check can tell the two rows
  // apart and see that each was lightened in its own place.
  const std::string older_receipt = receipt_text(kOp, state, "late");
  store_file(kSource, file);
  outbox(kOp, kSource, "geo_source", request, "accepted", receipt, state, beside);
  history(kOp, older_receipt);
  history(kOp, receipt);
  base("geo_source", kSource, state);

  LogCapture log;
  const std::int64_t saved = run();
  // One byte encodes to four base64 characters, so the six copies make 24. The total is the same
  // for both parameters, since the base is kept in one place or the other, never in both.
  const std::int64_t expected = static_cast<std::int64_t>(full.size()) * 6;  // request, receipt, base, 2 history, base row
  EXPECT_EQ(saved, expected);

  // The expected text is the original with the base64 cut out and nothing else touched. The
  // encoding of a single byte ends in `==`, and no other part of these texts contains an equals
  // sign, so only the data is removed.
  auto light = [&](const std::string& text) { return replace_all(text, full, ""); };
  EXPECT_EQ(column("SELECT request_json FROM sync_outbox WHERE operation_id=?1", kOp), light(request));
  EXPECT_EQ(column("SELECT receipt_json FROM sync_outbox WHERE operation_id=?1", kOp), light(receipt));
  EXPECT_EQ(column("SELECT coalesce(base_json,'none') FROM sync_outbox WHERE operation_id=?1", kOp),
            beside ? "none" : light(state));
  // The reverse check: a base kept in its row must not be moved to the separate table. The inner
  // SELECT gives NULL when no base row shares the operation's sequence.
  EXPECT_EQ(column("SELECT coalesce((SELECT b.base_json FROM sync_outbox_bases b WHERE b.sequence=o.sequence),"
                   "'none') FROM sync_outbox o WHERE operation_id=?1",
                   kOp),
            beside ? light(state) : "none");
  // The subquery orders the rows by id before they are joined, so the older receipt is expected
  // first. Both must still be there, as lightening rewrites history rows without merging or
  // dropping them.
  EXPECT_EQ(column("SELECT group_concat(receipt_json,'|') FROM (SELECT receipt_json FROM sync_receipt_history "
                   "WHERE operation_id=?1 ORDER BY id)",
                   kOp),
            light(older_receipt) + "|" + light(receipt));
  EXPECT_EQ(column("SELECT state_json FROM sync_bases WHERE entity_id=?1", kSource), light(state));
  // Marker keys are built from the operation id for an outbox row, and from the kind and the
  // entity id for a base row.
  EXPECT_TRUE(marked("op:" + std::string(kOp)));
  EXPECT_TRUE(marked("base:geo_source:" + std::string(kSource)));
  EXPECT_EQ(log.messages(kSyncLightLogTarget),
            std::vector<std::string>{"info|{\"bytes\":" + std::to_string(expected) + ",\"event\":\"sync_lightened\"}"});

  // The immutability triggers are back.
  auto refused = conn.execute("UPDATE sync_outbox SET request_json='{}' WHERE operation_id=?1", kOp);
  // The run has just changed request_json in this same row, yet a direct UPDATE is refused, so the
  // guard has to hold again once the run is over.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Immutable sync operation");
  auto history_refused = conn.execute("UPDATE sync_receipt_history SET received_at='x'");
  ASSERT_FALSE(history_refused);
  EXPECT_EQ(history_refused.error().text(), "Immutable receipt history");
  // SQLite triggers fire once per affected row. Without a base beside the operation the table is
  // empty, the UPDATE would touch nothing, and no refusal could be expected.
  if (beside) {
    auto base_refused = conn.execute("UPDATE sync_outbox_bases SET base_json='{}'");
    ASSERT_FALSE(base_refused);
    EXPECT_EQ(base_refused.error().text(), "Immutable sync operation");
  }

  // Before a push the bytes come back from the local file.
  auto stored = protocol::operation_from_json(column("SELECT request_json FROM sync_outbox WHERE operation_id=?1", kOp));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(payload_is_light(stored->payload));
  SyncFileCache cache;
  auto bytes = inflate_sync_payload(cache, conn, kProject, kSource, stored->payload);
  // Two levels to check: the result says whether the lookup worked, the optional inside it whether
  // the local file had bytes for this chunk.
  ASSERT_TRUE(bytes) << bytes.error().diagnostic();
  ASSERT_TRUE(*bytes);
  EXPECT_EQ(**bytes, Blob(file.begin() + 262'144, file.end()));
  // Unlike the call above, whose bytes are only compared, this one writes the base64 back into the
  // payload. The operation must then serialise to exactly the request first queued.
  ASSERT_TRUE(*restore_payload_data(cache, conn, kProject, kSource, stored->payload));
  EXPECT_EQ(protocol::operation_to_json(*stored), request);

  // Nothing left to do: no change, no log.
  LogCapture quiet;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(quiet.messages(kSyncLightLogTarget).empty());
}

// The generator names the two runs after the place of the base instead of 0 and 1. GoogleTest
// accepts only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Lightening, BaseKept, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("BesideItsRow") : std::string("InItsRow");
                         });

// Each case breaks one link of the proof: no local row, a row whose bytes do not match its hash,
// or a chunk that differs from a sound row. In all three the queued text may be the only good copy
// of the data, so it must stay as it is.
TEST_F(Lightening, MissingOrDifferentLocalBytesKeepTheData) {
  const Blob file = file_bytes(5000);
  struct Case {
    const char* name;
    std::string data;
    bool store;
    std::optional<Blob> stored;  // bytes kept under the file's hash
  };
  Blob altered = file;
  // Flips one bit and keeps the length, so only a comparison of content or hash can notice the
  // difference.
  altered[10] ^= 1;
  const Case cases[] = {
      {"file deleted locally", slice_base64(file, 0), false, std::nullopt},
      {"stored file has another hash", slice_base64(file, 0), true, altered},
      {"chunk differs from the local slice", slice_base64(altered, 0), true, file},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string op = "22222222-2222-4222-8222-00000000000" + std::to_string(n);
    // The increment comes after both ids are built, so an operation and its source share the same
    // final digit. A single digit also keeps the ids at UUID length, which allows for ten cases at
    // most.
    const std::string source = "33333333-3333-4333-8333-00000000000" + std::to_string(n++);
    if (c.store) {
      // Written out here because store_file would compute the hash from the bytes it stores, and
      // the second case needs the original hash over altered bytes.
      ASSERT_TRUE(conn.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)", source, kProject,
                               sha256_hex(file), *c.stored));
    }
    const std::string request = operation_text(op, source, payload_text("geo_source", geo_source_data(source, file, 0, c.data)));
    outbox(op, source, "geo_source", request, "accepted", std::nullopt, std::nullopt);
    // The result is not compared, but run() still reports a failure. Rows of earlier cases stay in
    // the database, so each run also meets the operations that were left unmarked before it.
    run();
    EXPECT_EQ(column("SELECT request_json FROM sync_outbox WHERE operation_id=?1", op), request) << c.name;
    // Without a marker the operation stays open to a later run, for instance once the right file
    // is present.
    EXPECT_FALSE(marked("op:" + op)) << c.name;
  }
}

// The file fills chunk 0 exactly, so index 1 starts at 262,144, right at the end. That is an
// answer without bytes, not an error: the result succeeds and the optional inside it is empty.
TEST_F(Lightening, ChunkPastTheEndOfTheFileHasNoBytes) {
  const Blob file = file_bytes(262'144);
  store_file(kSource, file);
  auto payload = protocol::payload_from_json(payload_text("geo_source", geo_source_data(kSource, file, 1, "")));
  ASSERT_TRUE(payload);
  SyncFileCache cache;
  auto bytes = inflate_sync_payload(cache, conn, kProject, kSource, *payload);
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(*bytes);
}

TEST_F(Lightening, PendingPhotoIsInflatedOnlyWhileItsRowExists) {
  const Blob photo = file_bytes(3000, 5);
  const std::string photo_id = "44444444-4444-4444-8444-444444444444";
  store_photo(photo_id, photo);
  auto payload = protocol::payload_from_json(payload_text("cahier_vt_photo", photo_data(photo, "")));
  ASSERT_TRUE(payload);
  SyncFileCache cache;
  auto restored = restore_payload_data(cache, conn, kProject, photo_id, *payload);
  ASSERT_TRUE(restored && *restored);
  // A photo is not cut into chunks: the 3,000 bytes come back as one string of 4,000 base64
  // characters.
  EXPECT_EQ(protocol::payload_to_json(*payload), payload_text("cahier_vt_photo", photo_data(photo, base64_encode(photo))));

  // The cache that has already served this photo is used again on purpose. It must not bring back
  // data for a row that no longer exists.
  ASSERT_TRUE(conn.execute("DELETE FROM cahier_vt_photos"));
  auto gone = protocol::payload_from_json(payload_text("cahier_vt_photo", photo_data(photo, "")));
  auto held_back = restore_payload_data(cache, conn, kProject, photo_id, *gone);
  ASSERT_TRUE(held_back);
  // A missing source is reported as false rather than as an error, and the payload is left light
  // so the caller can hold the operation back.
  EXPECT_FALSE(*held_back);
  EXPECT_TRUE(payload_is_light(*gone));
}

// Both operations carry the same payload for the same photo, so only their status differs. The
// pending one has yet to be sent and must keep its data.
TEST_F(Lightening, AcceptedPhotoAndItsPendingSiblingStayApart) {
  const Blob photo = file_bytes(3000, 5);
  const std::string photo_id = "44444444-4444-4444-8444-444444444444";
  store_photo(photo_id, photo);
  const std::string full = base64_encode(photo);
  const std::string payload = payload_text("cahier_vt_photo", photo_data(photo, full));
  const std::string accepted = "55555555-5555-4555-8555-555555555555";
  const std::string pending = "66666666-6666-4666-8666-666666666666";
  outbox(accepted, photo_id, "cahier_vt_photo", operation_text(accepted, photo_id, payload), "accepted",
         std::nullopt, std::nullopt);
  outbox(pending, photo_id, "cahier_vt_photo", operation_text(pending, photo_id, payload), "pending", std::nullopt,
         std::nullopt);
  // The size of a single copy: the accepted row has neither receipt nor base, and the pending row
  // adds nothing.
  EXPECT_EQ(run(), static_cast<std::int64_t>(full.size()));
  EXPECT_EQ(column("SELECT json_extract(request_json,'$.payload.data.data') FROM sync_outbox WHERE operation_id=?1",
                   accepted),
            "");
  EXPECT_EQ(column("SELECT json_extract(request_json,'$.payload.data.data') FROM sync_outbox WHERE operation_id=?1",
                   pending),
            full);
}

TEST_F(Lightening, FirstRunInstallsMarkersAndANewReceiptUnmarks) {
  ASSERT_TRUE(conn.execute_batch("DROP TABLE IF EXISTS sync_light;"));
  // A marker table of an older build, without its triggers.
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE sync_light(key TEXT PRIMARY KEY); INSERT INTO sync_light "
                                 "VALUES('op:old'),('base:geo_source:x');"));
  const Blob file = file_bytes(100);
  store_file(kSource, file);
  const std::string payload = payload_text("geo_source", geo_source_data(kSource, file, 0, slice_base64(file, 0)));
  outbox(kOp, kSource, "geo_source", operation_text(kOp, kSource, payload), "accepted", std::nullopt, std::nullopt);
  run();
  // This marker records that the table has its triggers. The old table lacked it, so its keys
  // could not be relied on and are dropped before the run sets its own.
  EXPECT_TRUE(marked("guards-v2"));
  EXPECT_FALSE(marked("op:old"));
  EXPECT_FALSE(marked("base:geo_source:x"));
  EXPECT_TRUE(marked("op:" + std::string(kOp)));
  for (const char* name :
       {"sync_light_base_insert", "sync_light_base_update", "sync_light_receipt_insert", "sync_light_outbox_update"}) {
    EXPECT_FALSE(trigger_sql(name).empty()) << name;
  }
  // The helper only inserts a receipt and does not touch sync_light, so it is a trigger that
  // removes the marker. A new receipt may bring file data with it, and a marker left in place
  // would make the next run pass over the operation.
  history(kOp, receipt_text(kOp, std::nullopt));
  EXPECT_FALSE(marked("op:" + std::string(kOp)));
  EXPECT_EQ(run(), 0);  // looked at again, already light
  EXPECT_TRUE(marked("op:" + std::string(kOp)));
}

TEST_F(Lightening, NothingToDoLeavesTheTriggersAlone) {
  const std::string before = trigger_sql("sync_operation_immutable");
  ASSERT_FALSE(before.empty());
  const Blob file = file_bytes(100);
  store_file(kSource, file);
  // A proven received chunk: its clean-up is the whole answer.
  const std::string chunk = geo_source_data(kSource, file, 0, slice_base64(file, 0));
  ASSERT_TRUE(conn.execute("INSERT INTO geo_source_chunks VALUES(?1,?2,0,?3)", kProject, kSource, chunk));
  // The count is the length of the whole chunk text, JSON included, and not only of its base64
  // part.
  EXPECT_EQ(run(), static_cast<std::int64_t>(chunk.size()));
  EXPECT_EQ(trigger_sql("sync_operation_immutable"), before);
}

// A sound operation is queued ahead of one that lacks nearly all its fields. The error must undo
// the whole run: a partial result could leave the sound row lightened or the triggers missing.
TEST_F(Lightening, UnreadableOperationRollsEverythingBack) {
  const Blob file = file_bytes(100);
  store_file(kSource, file);
  const std::string good = "77777777-7777-4777-8777-777777777777";
  const std::string payload = payload_text("geo_source", geo_source_data(kSource, file, 0, slice_base64(file, 0)));
  const std::string good_request = operation_text(good, kSource, payload);
  outbox(good, kSource, "geo_source", good_request, "accepted", std::nullopt, std::nullopt);
  outbox(kOp, kSource, "geo_source", R"({"schema":1})", "accepted", std::nullopt, std::nullopt);
  const std::string before = trigger_sql("sync_operation_immutable");

  // Called directly because run() would record the expected failure as a test failure.
  auto r = lighten_sync_payloads(conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::validation(std::string(kInvalidSyncMessage)));
  EXPECT_EQ(column("SELECT request_json FROM sync_outbox WHERE operation_id=?1", good), good_request);
  EXPECT_FALSE(marked("op:" + good));
  EXPECT_EQ(trigger_sql("sync_operation_immutable"), before);
  EXPECT_FALSE(trigger_sql("sync_receipt_no_update").empty());
}

TEST(LighteningAtOpen, FailureIsLoggedAndTheOpenSucceeds) {
  // Declared before the connections, so it is destroyed after them and the directory is released
  // only once the database is closed.
  qv::test::TempDir scratch("sync-light");
  const std::filesystem::path dir = scratch.path();
  auto path = dir / "quentrovia.sqlite";
  {
    // The first open creates the schema. The inner block then ends this connection before the same
    // path is opened again.
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    ASSERT_TRUE(conn->execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES('o','e','p','geo_source','{\"schema\":1}','accepted','t')"));
  }
  // Capture starts after the first open, so only records of the second one are counted. That open
  // meets the unreadable accepted operation, has to log one warning, and must still return a
  // usable connection.
  LogCapture log;
  auto conn = open_database(path);
  ASSERT_TRUE(conn) << conn.error().diagnostic();
  auto warnings = log.messages("quentrovia_studio_lib::database", "Allègement de la synchro reporté : ");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("warning|"));
}

// The run's cache empties itself only once it holds more than its limit; an absent file weighs nothing.
TEST(SyncFileCacheLimit, ItEmptiesOnlyOnceItHoldsMoreThanItsLimit) {
  // The parentheses matter: they ask for n bytes of value 7, where braces would build a two-byte
  // list.
  const auto file = [](std::size_t n) { return std::make_shared<const Blob>(n, std::uint8_t{7}); };
  // The keys differ only in their middle part, which is enough to make four separate entries.
  const SyncFileCache::Key a{"p", "a", "x"}, b{"p", "b", "x"}, c{"p", "c", "x"}, d{"p", "d", "x"};

  SyncFileCache at_limit;
  at_limit.store(a, file(kSyncFileCacheBytes));
  at_limit.store(b, nullptr);
  EXPECT_EQ(at_limit.bytes(), kSyncFileCacheBytes);
  // The limit is tested before the new file is added. The cache holds exactly its limit here,
  // which is not over it, so this file is kept and the total goes one byte beyond.
  at_limit.store(c, file(1));
  EXPECT_EQ(at_limit.size(), 3u) << "at its limit the cache keeps what it holds";
  EXPECT_EQ(at_limit.bytes(), kSyncFileCacheBytes + 1);
  // Now the total is above the limit, so everything is dropped first and this file is stored
  // alone: one entry of two bytes.
  at_limit.store(d, file(2));
  EXPECT_EQ(at_limit.size(), 1u) << "over it, the cache starts again";
  EXPECT_EQ(at_limit.bytes(), 2u);
  ASSERT_TRUE(at_limit.find(d));
  EXPECT_FALSE(at_limit.find(a));
}

// The file kept from one run serves the next only when it is the one asked for, of the same length, under the
// same stamp; its bytes let go are read again from its row, and kept only when their length still matches.
TEST(KeptFile, ServesOnlyTheSameFileUnderTheSameStamp) {
  const SyncFileCache::Key key{"projet", "source", "abc"};
  const Blob stamp{1, 2, 3};
  const auto bytes = std::make_shared<const Blob>(Blob{10, 20, 30, 40, 50});
  int reloads = 0;
  // Stands for what the row holds. The reload callback captures it by reference, so a later
  // assignment changes what the next reload finds.
  std::optional<Blob> reloaded = Blob{10, 20, 30, 40, 50};
  const auto reload = [&](std::int64_t row) -> Result<std::optional<Blob>> {
    ++reloads;
    EXPECT_EQ(row, 7);
    return reloaded;
  };
  // Turns an answer without a file into a null pointer, so each check below can read as served or
  // not served.
  const auto kept = [&](const SyncFileCache::Key& k, std::int64_t size, const std::optional<Blob>& s) {
    auto r = kept_file(k, size, s, reload);
    EXPECT_TRUE(r);
    return r ? *r : SyncFileCache::File();
  };

  SyncFileCache cache;
  // The kept file belongs to no cache or connection passed in here, so it outlives a run. This
  // call also clears whatever might be left from earlier.
  release_kept_file_unless_used(cache);  // nothing kept
  EXPECT_FALSE(kept(key, 5, stamp));

  keep_file(key, 5, stamp, 7, bytes);
  // Compares pointers, not contents: the very object handed over must come back, without a copy or
  // a reload.
  EXPECT_EQ(kept(key, 5, stamp), bytes);
  // Each lookup from here changes one thing: a part of the key, the length or the stamp. None may
  // be served, none may read the row, and none may drop the entry, which is used again below.
  EXPECT_FALSE(kept(SyncFileCache::Key{"projet", "autre", "abc"}, 5, stamp)) << "another file of the same length";
  EXPECT_FALSE(kept(SyncFileCache::Key{"projet", "source", "abd"}, 5, stamp));
  EXPECT_FALSE(kept(key, 4, stamp));
  EXPECT_FALSE(kept(key, 6, stamp));
  EXPECT_FALSE(kept(key, 5, Blob{1, 2, 4})) << "a stored file changed since";
  EXPECT_FALSE(kept(key, 5, std::nullopt));
  EXPECT_EQ(reloads, 0);

  // Lets the bytes go but keeps the key, length, stamp and row number, which is what allows the
  // file to be read again from row 7.
  release_kept_bytes();
  auto again = kept(key, 5, stamp);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *bytes);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(kept(key, 5, stamp), again) << "read again once, then kept";
  EXPECT_EQ(reloads, 1);

  release_kept_bytes();
  // Four bytes where the entry says five. The reload happens but its result is refused, and the
  // entry stays so that a later lookup can try again.
  reloaded = Blob{10, 20, 30, 40};
  EXPECT_FALSE(kept(key, 5, stamp)) << "the row no longer holds that length";
  reloaded = std::nullopt;
  EXPECT_FALSE(kept(key, 5, stamp)) << "the row is gone";
  EXPECT_FALSE(kept(SyncFileCache::Key{"projet", "autre", "abc"}, 5, stamp));
  // One successful reload and two refused ones. The lookup with another key stops before it
  // reaches the row.
  EXPECT_EQ(reloads, 3);

  keep_file(key, 5, std::nullopt, 7, bytes);  // nothing is kept without a stamp
  reloaded = Blob{10, 20, 30, 40, 50};
  EXPECT_TRUE(kept(key, 5, stamp)) << "the earlier entry stays";
  // This cache never held the file, so the entry counts as unused and is dropped. The row still
  // offers five good bytes, so the miss that follows shows that the entry itself is gone.
  release_kept_file_unless_used(cache);
  EXPECT_FALSE(kept(key, 5, stamp));
}

}  // namespace
}  // namespace unit_database_sync_sync_light
}  // namespace qv::database
