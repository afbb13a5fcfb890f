// Lightening of a replication history of 10,000 accepted file operations (each with its receipt, a
// receipt history row and an accepted base), on a file database, against the same lightening done
// the plainest correct way on an identical copy in the same run: each operation's request parsed
// with nlohmann::json, its stored file read once and checked (SHA-256, base64 text decoding to the
// same bytes), the file text emptied in the request, receipt, base and history rows, all rewritten
// in one transaction. Counters: "ratio" = lightening time / plain time; "ops_per_s" = operations
// lightened per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "database/schema/database.hpp"
#include "database/cipher/profile_database.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "smoke.hpp"

namespace {

using namespace qv;
using namespace qv::database;
namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// The count also enters `ops_per_s`, so that figure follows the size of the run.
const int kOperations = qv::bench::sized(10'000, 200);
// The size divides by three, so its base64 is exactly 2,000 characters without padding. An
// operation carries that text four times (request, outbox receipt, history row, base), about 80 MB
// over 10,000 operations.
constexpr std::size_t kFileBytes = 1500;
constexpr const char* kProject = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";
// Serves as organization, author and device in the texts below.
constexpr const char* kOrganization = "a3c4e5f6-0718-4293-a4b5-c6d7e8f90a1b";

// A database holding a history of accepted geo_source operations whose files are stored locally.
bool make_history(const fs::path& path) {
  auto opened = open_database(path);
  if (!opened) return false;
  Connection conn = std::move(*opened);
  (void)conn.execute_batch("PRAGMA foreign_keys=OFF;");
  auto tx = conn.transaction();
  for (int n = 0; n < kOperations; ++n) {
    Blob file(kFileBytes);
    // For `n` = 5 the bytes begin 5, 136, 11. The pattern depends on `n` modulo 256, so operations
    // 0 and 256 have the same bytes and hash, and a lookup by hash does not single out one source.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>((i * 131 + n) & 0xff);
    const std::string source = new_id();
    const std::string op = new_id();
    const std::string hash = sha256_hex(file);
    // The JSON is put together without escaping, which works because the inserted values are
    // UUIDs, hex, base64 and numbers. The file is a single chunk, index 0, so `data` holds all of
    // it and can be compared with the stored bytes as a whole.
    const std::string payload = R"({"kind":"geo_source","data":{"sourceId":")" + source +
                                R"(","name":"plan.pdf","hash":")" + hash + R"(","kind":"pdf","size":)" +
                                std::to_string(file.size()) + R"(,"index":0,"data":")" + base64_encode(file) + "\"}}";
    const std::string request = R"({"schema":1,"operationId":")" + op + R"(","organizationId":")" + kOrganization +
                                R"(","projectId":")" + kProject + R"(","entityId":")" + source +
                                R"(","baseRevision":0,"dependency":null,"resolves":null,"payload":)" + payload + "}";
    // The state embeds the same payload and goes both into the receipt and, on its own, into
    // `sync_bases`.
    const std::string state = R"({"entityId":")" + source + R"(","projectId":")" + kProject +
                              R"(","revision":1,"payload":)" + payload + R"(,"authorId":")" + kOrganization +
                              R"(","authorName":"Agent","deviceId":")" + kOrganization + R"(","operationId":")" + op +
                              R"(","acceptedAt":"2026-03-01T10:00:00Z"})";
    const std::string receipt =
        R"({"operationId":")" + op + R"(","status":"accepted","code":null,"state":)" + state + "}";
    (void)conn.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)", source, kProject, hash, file);
    (void)conn.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
        "VALUES(?1,?2,?3,'geo_source',?4,'accepted',?5,'t')",
        op, source, kProject, request, receipt);
    (void)conn.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'t')", op,
                       receipt);
    (void)conn.execute("INSERT INTO sync_bases VALUES('geo_source',?1,?2)", source, state);
  }
  // A transaction that could not begin is reported here too. `conn` leaves scope on return, before
  // the benchmark copies the file.
  return tx && tx->commit();
}

// Empties the file text of the payload at `at` once the stored file is found and matches it.
bool lighten_plainly(Connection& conn, ordered& at, Blob& file, bool& looked_up) {
  // False means that `at` was left as it was. `file` and `looked_up` belong to the caller and are
  // shared by all the copies of one operation, so the stored file is read at most once for them.
  if (!at.is_object() || at.value("kind", "") != "geo_source" || !at.contains("data")) return false;
  ordered& data = at["data"];
  const std::string text = data.value("data", "");
  if (text.empty()) return false;
  if (!looked_up) {
    // Set before the query, so a failed lookup is remembered as well: `file` stays empty, and the
    // later calls stop at the `file.empty()` test.
    looked_up = true;
    auto row = conn.query_optional<Blob>(
        "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 AND length(bytes)=?4 LIMIT 1",
        std::string(kProject), data.value("hash", ""), data.value("kind", ""), data.value("size", std::int64_t{-1}));
    if (!row || !*row || sha256_hex(**row) != data.value("hash", "")) return false;
    file = std::move(**row);
  }
  // Every copy is decoded and compared for itself; one whose text differs from the stored file
  // keeps it.
  auto decoded = base64_decode(text);
  if (file.empty() || !decoded || *decoded != file) return false;
  data["data"] = "";
  return true;
}

bool plain_lightening(Connection& conn) {
  auto tx = conn.transaction();
  // These triggers abort the updates made below. They are dropped inside the transaction, so the
  // drop becomes permanent only with the final commit.
  if (!tx || !conn.execute_batch("DROP TRIGGER IF EXISTS sync_operation_immutable;"
                                 "DROP TRIGGER IF EXISTS sync_receipt_no_update;")) {
    return false;
  }
  // All rows are read into memory first, so no query is still walking `sync_outbox` while its rows
  // are rewritten.
  auto rows = conn.query_all<std::string, std::string, std::optional<std::string>, std::optional<std::string>>(
      "SELECT operation_id,request_json,receipt_json,base_json FROM sync_outbox "
      "WHERE status IN('accepted','superseded') AND kind='geo_source' ORDER BY sequence");
  if (!rows) return false;
  for (const auto& [operation_id, request_json, receipt_json, base_json] : *rows) {
    ordered request = ordered::parse(request_json);
    // Declared anew for each operation, so one operation's file is never compared with another's
    // text.
    Blob file;
    bool looked_up = false;
    // The request decides: when its text is already empty or does not match the file, the
    // operation's receipt, base and history are left alone too.
    if (!lighten_plainly(conn, request["payload"], file, looked_up)) continue;
    std::optional<std::string> receipt_out, base_out;
    if (receipt_json) {
      ordered receipt = ordered::parse(*receipt_json);
      // A receipt may come without a state; it is then written back with nothing emptied.
      if (receipt.contains("state") && receipt["state"].is_object()) {
        lighten_plainly(conn, receipt["state"]["payload"], file, looked_up);
      }
      receipt_out = receipt.dump();
    }
    // `make_history` does not fill `base_json`; the branch is for rows that have one.
    if (base_json) {
      ordered base = ordered::parse(*base_json);
      lighten_plainly(conn, base["payload"], file, looked_up);
      base_out = base.dump();
    }
    // The three texts change in one statement, and a receipt or base that was absent stays unset.
    if (!conn.execute("UPDATE sync_outbox SET request_json=?1,receipt_json=?2,base_json=?3 WHERE operation_id=?4",
                      request.dump(), receipt_out, base_out, operation_id)) {
      return false;
    }
    auto history = conn.query_all<std::int64_t, std::string>(
        "SELECT id,receipt_json FROM sync_receipt_history WHERE operation_id=?1", operation_id);
    if (!history) return false;
    for (const auto& [id, text] : *history) {
      ordered receipt = ordered::parse(text);
      if (!receipt.contains("state") || !lighten_plainly(conn, receipt["state"]["payload"], file, looked_up)) continue;
      // With `OR IGNORE`, a row whose new text would break a uniqueness constraint is skipped
      // instead of failing the statement.
      if (!conn.execute("UPDATE OR IGNORE sync_receipt_history SET receipt_json=?1 WHERE id=?2", receipt.dump(), id)) {
        return false;
      }
    }
    auto base = conn.query_optional<std::string>("SELECT state_json FROM sync_bases WHERE kind='geo_source' AND "
                                                 "entity_id=?1",
                                                 request.value("entityId", ""));
    // The outer test is for a failed query, the inner one for an entity without a base, which is
    // no error.
    if (!base) return false;
    if (*base) {
      ordered state = ordered::parse(**base);
      // The base may come from another operation on the same entity; it is rewritten only if its
      // text matches this operation's file.
      if (lighten_plainly(conn, state["payload"], file, looked_up) &&
          !conn.execute("UPDATE sync_bases SET state_json=?1 WHERE kind='geo_source' AND entity_id=?2", state.dump(),
                        request.value("entityId", ""))) {
        return false;
      }
    }
  }
  // The triggers are put back before the commit, so no committed state of the file lacks them.
  return conn.execute_batch(
             "CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,entity_id,project_id,kind,"
             "request_json,base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync operation'); END;"
             "CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history BEGIN SELECT "
             "RAISE(ABORT,'Immutable receipt history'); END;") &&
         tx->commit();
}

// The bytes of file text left in the history: both sides must end with none.
std::int64_t file_text_left(Connection& conn) {
  // The result is a number of rows, summed over the three tables. A row without the field gives
  // NULL, which the comparison does not count. A failed query gives -1, which the caller's test
  // against 0 rejects as well.
  auto n = conn.query_row<std::int64_t>(
      "SELECT (SELECT count(*) FROM sync_outbox WHERE json_extract(request_json,'$.payload.data.data') <> '') + "
      "(SELECT count(*) FROM sync_receipt_history WHERE json_extract(receipt_json,'$.state.payload.data.data') <> '') "
      "+ (SELECT count(*) FROM sync_bases WHERE json_extract(state_json,'$.payload.data.data') <> '')");
  return n ? *n : -1;
}

void BM_LightenHistory(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-sync-light-" + new_id());
  fs::create_directories(dir);
  // The model is built once and only copied afterwards, so every round and both sides start from
  // the same content.
  const fs::path model = dir / "model.sqlite";
  if (!make_history(model)) {
    state.SkipWithError("history");
    return;
  }
  double lighten_seconds = 0;
  double plain_seconds = 0;
  std::int64_t saved = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path ours = dir / ("ours-" + std::to_string(round) + ".sqlite");
    const fs::path plain = dir / ("plain-" + std::to_string(round) + ".sqlite");
    // Advanced before anything can fail, so each round has its own file names. The copies stay on
    // disk until the directory is removed after the loop.
    ++round;
    fs::copy_file(model, ours);
    fs::copy_file(model, plain);
    // Opened as plain files: the program's open would lighten the history itself.
    auto ours_conn = open_plain_connection(ours);
    auto plain_conn = open_plain_connection(plain);
    state.ResumeTiming();
    if (!ours_conn || !plain_conn) {
      state.SkipWithError("open failed");
      break;
    }

    // Each side is timed by its own wall-clock span, which leaves the checks below out of the
    // counters.
    auto started = std::chrono::steady_clock::now();
    auto result = lighten_sync_payloads(*ours_conn);
    lighten_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    started = std::chrono::steady_clock::now();
    const bool plain_ok = plain_lightening(*plain_conn);
    plain_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // A side that finished quickly but left file text behind would make the ratio meaningless, so
    // the run is rejected.
    if (!result || !plain_ok || file_text_left(*ours_conn) != 0 || file_text_left(*plain_conn) != 0) {
      state.SkipWithError("lightening failed or left file text");
      break;
    }
    // Kept from the last round and not summed, since each round lightens an identical copy.
    saved = *result;
  }
  std::error_code ec;
  // The connections are local to the loop body, so they are gone by the time their files are
  // deleted.
  fs::remove_all(dir, ec);
  // Below 1, the program's lightening is faster than the plain one. The guards on this and the
  // next counters give 0 when no round was timed.
  state.counters["ratio"] = plain_seconds > 0 ? lighten_seconds / plain_seconds : 0;
  state.counters["lighten_ms"] = round > 0 ? 1000 * lighten_seconds / round : 0;
  state.counters["plain_ms"] = round > 0 ? 1000 * plain_seconds / round : 0;
  // For example, three rounds of 10,000 operations in 1.5 seconds give 20,000 per second.
  state.counters["ops_per_s"] =
      lighten_seconds > 0 ? static_cast<double>(kOperations) * static_cast<double>(round) / lighten_seconds : 0;
  state.counters["bytes_saved"] = static_cast<double>(saved);
}
BENCHMARK(BM_LightenHistory)->Iterations(qv::bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
