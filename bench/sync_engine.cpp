// The local side of the sync engine on a bound file profile (thread CPU time):
// - `list_pushable_operations` over an outbox of 100,000 settled rows (accepted and superseded) followed by a
//   lightened 100 MiB file re-sent as 400 chunks: the 1 MiB budget of a push lets two chunks in, their bytes put
//   back from the stored file; against the same batch chosen the plainest correct way (the eligible rows read in
//   queue order, the file read and its hash checked once, each chunk's slice encoded, the same budget), both
//   batches compared;
// - the receipts of a 32-operation reply applied in one transaction, against bare status updates.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/kinds/received_chunks.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "thread_clock.hpp"

namespace {

using qv::bench::ThreadClock;
namespace protocol = qv::protocol;

// These ids must stay well-formed UUID texts, because `operation` and the receipt loop dereference
// the result of `Uuid::parse` without a test.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kOrganization = "22222222-2222-4222-8222-222222222222";
// A smoke run shrinks the file to 1 MiB. With the 256 KiB chunks that make 400 of 100 MiB, that
// still leaves four, more than the two a batch takes, so the check on the batch size holds in both
// modes.
const std::size_t kFileBytes = qv::bench::sized<std::size_t>(100 * 1024 * 1024, 1024 * 1024);
const std::size_t kChunks = kFileBytes / protocol::geo::kGeoSourceChunkBytes;
const int kSettledRows = qv::bench::sized(100'000, 1'000);

// A temporary database bound to one user and organization, removed with its files when the object
// goes. `db` is empty when the open failed, so `ok` has to be tested before `*db` is used.
struct Profile {
  std::filesystem::path path;
  std::optional<qv::database::Connection> db;
  bool ok = false;

  explicit Profile(const char* name) {
    path = std::filesystem::temp_directory_path() /
           ("qv-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + ".sqlite");
    // Process ids come round again, so files left under the same name by an earlier run are
    // cleared before the open.
    remove_files();
    auto opened = qv::database::open_database(path);
    if (!opened) return;
    db.emplace(std::move(*opened));
    // The user goes in before the project and the binding, which both name it. The chain stops at
    // the first failure and leaves `ok` false.
    ok = db->execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                     "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                     kUser)
             .has_value() &&
         db->execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                     "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                     kProject, kUser)
             .has_value() &&
         db->execute("INSERT INTO cloud_profile_binding VALUES(1,'test','iss','sub',?1,?2,?3)", kUser, kOrganization,
                     qv::new_id())
             .has_value();
  }
  ~Profile() {
    // Members are destroyed only after this body, so the connection is closed by hand first;
    // otherwise the files would be removed while SQLite still had them open.
    db.reset();
    remove_files();
  }
  void remove_files() {
    std::error_code ec;
    // The suffixes are those of SQLite's side files. Some may not exist, and the error code keeps
    // their removal from throwing.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
  }
  bool insert(const protocol::Operation& op, std::string_view status) {
    // `sequence` is left to the table, and `plain_batch` reads the queue in that order, so the
    // order of the calls to `insert` is what places a row in the queue.
    return db->execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                       "VALUES(?1,?2,?3,?4,?5,?6,'t')",
                       op.operation_id.to_string(), op.entity_id.to_string(), op.project_id.to_string(),
                       op.payload.kind_name(), protocol::operation_to_json(op), status)
        .has_value();
  }
};

// Gives each call a new operation id, so the same entity can be queued more than once. `entity`
// must be a valid UUID text.
protocol::Operation operation(protocol::Payload payload, const std::string& entity) {
  protocol::Operation op;
  op.operation_id = *protocol::Uuid::parse(qv::new_id());
  op.organization_id = *protocol::Uuid::parse(kOrganization);
  op.project_id = *protocol::Uuid::parse(kProject);
  op.entity_id = *protocol::Uuid::parse(entity);
  op.payload = std::move(payload);
  return op;
}

protocol::Payload maintenance(int n) {
  // Only `repere` changes with `n`, which keeps the payloads distinct yet nearly equal in size.
  return protocol::Payload{protocol::FicheMaintenance{
      {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"}, {"createdAt", "t"}, {"repere", std::to_string(n)}},
      false}};
}

// The batch chosen the plainest correct way: the eligible rows in queue order, each parsed as it stands; a
// lightened chunk's slice cut from its file, which is read and checked against its hash once per call; each
// operation written back and counted against the same budget. The texts of the batch, or none on a failure.
std::optional<std::vector<std::string>> plain_batch(qv::database::Connection& db) {
  using ordered = nlohmann::ordered_json;
  // A blocked row becomes eligible once the operation it depends on is accepted; accepted and
  // superseded rows are never selected.
  auto statement = db.prepare(
      "SELECT request_json FROM sync_outbox o WHERE o.status='pending' OR (o.status='blocked' AND EXISTS(SELECT 1 "
      "FROM sync_outbox d WHERE d.operation_id=json_extract(o.request_json,'$.dependency') AND d.status='accepted')) "
      "ORDER BY o.sequence");
  if (!statement) return std::nullopt;
  // An empty value records a file that is absent or whose hash is wrong, so a failed lookup is not
  // repeated for the file's other chunks either.
  std::map<std::string, std::optional<qv::database::Blob>> files;  // by hash, checked
  std::vector<std::string> out;
  std::size_t running = 32;
  while (out.size() < 32) {
    auto step = statement->step();
    if (!step) return std::nullopt;
    if (!*step) break;
    // The ordered type keeps the stored key order when the operation is written back. Parsing is
    // told not to throw: malformed text gives a discarded value, tested next.
    ordered op = ordered::parse(*statement->row().get<std::string>(0), nullptr, false);
    if (op.is_discarded()) return std::nullopt;
    // A reference into `op`, so filling `chunk["data"]` below changes the text that `op.dump()`
    // produces.
    ordered& chunk = op["payload"]["data"];
    if (op["payload"]["kind"] == "geo_source" && chunk["data"] == "") {
      const std::string hash = chunk["hash"];
      auto found = files.find(hash);
      if (found == files.end()) {
        auto bytes = db.query_optional<qv::database::Blob>(
            "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 AND length(bytes)=?4 LIMIT 1",
            op["projectId"].get<std::string>(), hash, chunk["kind"].get<std::string>(),
            chunk["size"].get<std::int64_t>());
        // A failed query ends the whole selection, while a query that finds no row only leaves an
        // empty entry in `files`.
        if (!bytes) return std::nullopt;
        if (*bytes && qv::sha256_hex(**bytes) != hash) bytes->reset();
        found = files.emplace(hash, std::move(*bytes)).first;
      }
      // A chunk whose file cannot be used is passed over, and the rows behind it can still enter
      // the batch.
      if (!found->second) continue;
      const auto& file = *found->second;
      constexpr auto kChunk = static_cast<std::size_t>(qv::database::kChunkBytes);
      const std::size_t start = chunk["index"].get<std::size_t>() * kChunk;
      if (start >= file.size()) continue;
      // The last slice may be short: with chunks of 262,144 bytes, index 2 of a 600,000-byte file
      // starts at 524,288 and takes 75,712.
      const std::size_t length = std::min(file.size() - start, kChunk);
      chunk["data"] = qv::base64_encode(std::span<const std::uint8_t>(file.data() + start, length));
    }
    std::string text = op.dump();
    // The first operation that does not fit ends the batch, so a smaller one behind it cannot
    // overtake it. A 262,144-byte slice is 349,528 characters in base64; three make 1,048,584,
    // over the limit before their envelopes are counted, hence two per batch.
    if (running + text.size() > 1'048'575) break;
    running += text.size() + 1;
    out.push_back(std::move(text));
  }
  return out;
}

void BM_PushSelectionOverLargeOutbox(benchmark::State& st) {
  Profile profile("sync-push");
  if (!profile.ok) {
    st.SkipWithError("fixture");
    return;
  }
  auto& db = *profile.db;
  std::vector<std::uint8_t> file(kFileBytes);
  // The fixed seed gives the same file, and so the same hash, on every run.
  std::mt19937 random(7);
  for (auto& byte : file) byte = static_cast<std::uint8_t>(random());
  const std::string hash = qv::sha256_hex(file);
  const auto source = *protocol::Uuid::parse(qv::new_id());
  // One transaction holds the whole fixture, which spares a commit for each of the settled rows.
  bool ok = db.execute_batch("BEGIN").has_value() &&
            db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
                       source.to_string(), kProject, hash, qv::database::as_blob(std::span<const std::uint8_t>(file)))
                .has_value();
  // One row in three is superseded: 33,334 of 100,000, the other 66,666 accepted. Going in first,
  // they stand ahead of every pending chunk in the queue.
  for (int i = 0; ok && i < kSettledRows; ++i)
    ok = profile.insert(operation(maintenance(i), qv::new_id()), i % 3 == 0 ? "superseded" : "accepted");
  for (std::size_t index = 0; ok && index < kChunks; ++index) {
    // The empty `data` is what marks the chunk as lightened, so both sides must fetch its bytes
    // from the row in `geo_sources`. `size` is that of the whole file, not of the chunk, since the
    // lookup compares it with the stored length.
    const nlohmann::json chunk = {{"sourceId", source.to_string()}, {"name", "plan.pdf"}, {"hash", hash},
                                  {"kind", "pdf"}, {"size", kFileBytes}, {"index", index}, {"data", ""}};
    auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoSource, nlohmann::json(chunk));
    ok = payload && profile.insert(operation(std::move(*payload),
                                             protocol::geo::geo_source_chunk_entity_id(source, index)),
                                   "pending");
  }
  ok = ok && db.execute_batch("COMMIT").has_value();
  if (!ok) {
    st.SkipWithError("outbox");
    return;
  }
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = qv::bench::SideBySide::clock::now();
    auto batch = qv::cloud::sync::list_pushable_operations(db);
    const auto t1 = qv::bench::SideBySide::clock::now();
    auto plain = plain_batch(db);
    const auto t2 = qv::bench::SideBySide::clock::now();
    // Two is the count the budget allows, and it is required of both sides; a selection that
    // returned fewer chunks would otherwise look faster.
    if (!batch || !plain || batch->operations.size() != 2 || plain->size() != 2) {
      st.SkipWithError(batch ? "batch" : batch.error().message().c_str());
      break;
    }
    // Both texts are parsed into the type that sorts its keys, so a different key order is no
    // difference. The comparison comes after `t2` and stays out of both measured spans.
    for (std::size_t i = 0; i < plain->size(); ++i)
      if (nlohmann::json::parse(protocol::operation_to_json(batch->operations[i])) != nlohmann::json::parse((*plain)[i]))
        st.SkipWithError("the batches differ");
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "select", "plain");
}
// The time the library prints for an iteration covers both selections and the comparison; the
// separate figures come from `times.report`.
BENCHMARK(BM_PushSelectionOverLargeOutbox)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

// Settling changes the rows, so each iteration queues 64 new operations while the timer is paused:
// 32 for the engine and 32 for the bare updates.
void BM_ApplyThirtyTwoReceipts(benchmark::State& st) {
  Profile profile("sync-receipts");
  if (!profile.ok) {
    st.SkipWithError("fixture");
    return;
  }
  auto& db = *profile.db;
  ThreadClock::duration ours{}, plain{};
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<protocol::Receipt> receipts;
    std::vector<std::string> plain_ids;
    bool ok = true;
    for (int i = 0; ok && i < 32; ++i) {
      const std::string entity = qv::new_id();
      // Numbers do not repeat between rounds: round 2 uses 128 to 159 here and 160 to 191 for the
      // other half.
      auto op = operation(maintenance(round * 64 + i), entity);
      ok = profile.insert(op, "pending");
      protocol::State state;
      // The state repeats the operation's own ids and payload, as an accepted reply to exactly
      // this operation would.
      state.entity_id = op.entity_id;
      state.project_id = op.project_id;
      state.revision = 1;
      state.payload = op.payload;
      state.author_id = *protocol::Uuid::parse(kUser);
      state.author_name = "Jean";
      // The organization's id serves here only as a valid UUID for the device.
      state.device_id = *protocol::Uuid::parse(kOrganization);
      state.operation_id = op.operation_id;
      state.accepted_at = "2025-03-01T10:00:00+00:00";
      receipts.push_back(protocol::Receipt{op.operation_id, "accepted", std::nullopt, std::move(state)});
      auto other = operation(maintenance(round * 64 + 32 + i), qv::new_id());
      ok = ok && profile.insert(other, "pending");
      plain_ids.push_back(other.operation_id.to_string());
    }
    ++round;
    st.ResumeTiming();
    if (!ok) {
      st.SkipWithError("outbox");
      break;
    }
    auto t0 = ThreadClock::now();
    // The write lock is taken at the start, and both sides pay for one commit per 32 rows. After a
    // failure the `&&` chain skips the remaining receipts and the commit; the loop then ends, and
    // closing the connection drops the open transaction.
    bool applied = db.execute_batch("BEGIN IMMEDIATE").has_value();
    for (const auto& receipt : receipts)
      applied = applied && qv::cloud::sync::apply_sync_receipt(db, receipt).has_value();
    applied = applied && db.execute_batch("COMMIT").has_value();
    auto t1 = ThreadClock::now();
    // The plainest settlement: each row's status and receipt text, nothing else.
    bool settled = db.execute_batch("BEGIN IMMEDIATE").has_value();
    // The receipt text written is that of the engine's operation at the same index, not of the row
    // updated. It gives both sides the same amount of text to serialize, and this side never reads
    // it back.
    for (std::size_t i = 0; settled && i < plain_ids.size(); ++i)
      settled = db.execute("UPDATE sync_outbox SET status='accepted',receipt_json=?2 WHERE operation_id=?1",
                           plain_ids[i], protocol::receipt_to_json(receipts[i]))
                    .has_value();
    settled = settled && db.execute_batch("COMMIT").has_value();
    auto t2 = ThreadClock::now();
    if (!applied || !settled) {
      st.SkipWithError("receipts");
      break;
    }
    ours += t1 - t0;
    plain += t2 - t1;
  }
  // The durations are sums over all rounds, so the two `_ms` counters are the mean for one round
  // of 32 receipts.
  const double n = static_cast<double>(st.iterations());
  st.counters["apply_ms"] = qv::bench::seconds(ours) / n * 1e3;
  st.counters["plain_ms"] = qv::bench::seconds(plain) / n * 1e3;
  st.counters["ours_per_plain"] = plain.count() > 0 ? qv::bench::seconds(ours) / qv::bench::seconds(plain) : 0;
}
BENCHMARK(BM_ApplyThirtyTwoReceipts)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

}  // namespace

BENCHMARK_MAIN();
