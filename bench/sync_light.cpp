// Lightening of a replication history of 10,000 accepted file operations (each with its receipt, a
// receipt history row and an accepted base) against a plain copy of the same rows in the same run.
// Counters: "ratio" = lightening time / copy time; "ops_per_s" = operations lightened per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "database/schema/database.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"

namespace {

using namespace qv;
using namespace qv::database;

constexpr int kOperations = 10'000;
constexpr std::size_t kFileBytes = 1500;
constexpr const char* kProject = "0b9f4c3e-6d0a-4c1b-9a51-2f3e4d5c6b7a";
constexpr const char* kOrganization = "a3c4e5f6-0718-4293-a4b5-c6d7e8f90a1b";

// A history of accepted geo_source operations whose files are stored locally.
Connection make_history() {
  auto opened = open_database(":memory:");
  if (!opened) std::abort();
  Connection conn = std::move(*opened);
  (void)conn.execute_batch("PRAGMA foreign_keys=OFF;");
  auto tx = conn.transaction();
  for (int n = 0; n < kOperations; ++n) {
    Blob file(kFileBytes);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>((i * 131 + n) & 0xff);
    const std::string source = new_id();
    const std::string op = new_id();
    const std::string hash = sha256_hex(file);
    const std::string payload = R"({"kind":"geo_source","data":{"sourceId":")" + source +
                                R"(","name":"plan.pdf","hash":")" + hash + R"(","kind":"pdf","size":)" +
                                std::to_string(file.size()) + R"(,"index":0,"data":")" + base64_encode(file) + "\"}}";
    const std::string request = R"({"schema":1,"operationId":")" + op + R"(","organizationId":")" + kOrganization +
                                R"(","projectId":")" + kProject + R"(","entityId":")" + source +
                                R"(","baseRevision":0,"dependency":null,"resolves":null,"payload":)" + payload + "}";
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
  if (!tx || !tx->commit()) std::abort();
  return conn;
}

void BM_LightenHistory(benchmark::State& state) {
  double lighten_seconds = 0;
  double copy_seconds = 0;
  std::int64_t saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Connection conn = make_history();
    state.ResumeTiming();

    // The baseline: the same rows copied as they are.
    auto copy_started = std::chrono::steady_clock::now();
    auto copied = conn.execute_batch(
        "CREATE TABLE outbox_copy AS SELECT * FROM sync_outbox;"
        "CREATE TABLE history_copy AS SELECT * FROM sync_receipt_history;"
        "CREATE TABLE bases_copy AS SELECT * FROM sync_bases;");
    copy_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - copy_started).count();
    if (!copied) state.SkipWithError("copy failed");

    auto started = std::chrono::steady_clock::now();
    auto result = lighten_sync_payloads(conn);
    lighten_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
      state.SkipWithError("lightening failed");
      break;
    }
    saved = *result;

    state.PauseTiming();
    { Connection done = std::move(conn); }
    state.ResumeTiming();
  }
  state.counters["ratio"] = copy_seconds > 0 ? lighten_seconds / copy_seconds : 0;
  state.counters["ops_per_s"] =
      lighten_seconds > 0 ? static_cast<double>(kOperations) * static_cast<double>(state.iterations()) / lighten_seconds
                          : 0;
  state.counters["bytes_saved"] = static_cast<double>(saved);
}
BENCHMARK(BM_LightenHistory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
