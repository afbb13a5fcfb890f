// The push of a large plan source (20 and 100 MiB: 80 and 400 chunks) to the loopback platform, from a bound file
// profile where its chunks wait lightened (their bytes kept once, in the stored file): sync runs until none waits,
// each pulling, repairing and pushing at most 8 batches (the 1 MiB budget of a push lets two chunks in), then
// lightening what was accepted;
// against the same chunks sent the plainest way over the same loopback to the same platform: each operation with
// its bytes inline, two a request, posted and its reply read. Both in the same iterations (wall time), each on a
// profile and a platform of its own; minimum, median and the ratio of the medians are counters.
// Where the time goes, for a machine under load: the CPU the whole process spent on each side (both platforms
// answer in it, the same bodies parsed the same way), the part of the push's on the thread that runs the sync
// (its encryption helpers left out), and the requests a push made by path.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "commands/sync/sync.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "side_by_side.hpp"
#include "thread_clock.hpp"
#include "smoke.hpp"
#include "sync_station.hpp"

namespace {

namespace protocol = qv::protocol;
using nlohmann::json;
using Timer = qv::bench::SideBySide::clock;

// The CPU time of the whole process so far, as a duration the side-by-side counters take.
Timer::duration process_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::duration_cast<Timer::duration>(std::chrono::seconds(ts.tv_sec) +
                                                     std::chrono::nanoseconds(ts.tv_nsec));
}

constexpr std::size_t kChunk = protocol::geo::kGeoSourceChunkBytes;

std::vector<std::uint8_t> file_bytes(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::mt19937 random(7);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// The chunk operation of `index`, its data empty (lightened) or carrying its bytes.
protocol::Operation chunk_operation(const std::string& project, const protocol::Uuid& source, const std::string& hash,
                                    const std::vector<std::uint8_t>& file, std::size_t index, bool with_bytes) {
  const std::size_t start = index * kChunk;
  const std::size_t length = std::min(kChunk, file.size() - start);
  const json data = {{"sourceId", source.to_string()}, {"name", "plan.pdf"}, {"hash", hash}, {"kind", "pdf"},
                     {"size", file.size()},            {"index", index},
                     {"data", with_bytes ? qv::base64_encode(std::span(file).subspan(start, length)) : ""}};
  protocol::Operation op;
  op.operation_id = *protocol::Uuid::parse(qv::new_id());
  op.organization_id = *protocol::Uuid::parse(qv::bench::SyncStation::organization);
  op.project_id = *protocol::Uuid::parse(project);
  op.entity_id = *protocol::Uuid::parse(protocol::geo::geo_source_chunk_entity_id(source, index));
  op.payload = *protocol::read_payload_data(protocol::EntityKind::kGeoSource, json(data));
  return op;
}

// The stored file and its chunks queued lightened, as after a first push whose history was lightened.
bool queue_file(qv::bench::SyncStation& station, const std::vector<std::uint8_t>& file, const protocol::Uuid& source,
                const std::string& hash) {
  auto store = station.local.app().state->store.lock();
  if (!store) return false;
  auto& db = *(*store)->connection;
  auto tx = db.transaction();
  bool ok = tx && db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,"
                             "'pdf',?4)",
                             source.to_string(), station.project, hash,
                             qv::database::as_blob(std::span<const std::uint8_t>(file)))
                      .has_value();
  for (std::size_t index = 0; ok && index * kChunk < file.size(); ++index) {
    const auto op = chunk_operation(station.project, source, hash, file, index, false);
    ok = db.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                    "VALUES(?1,?2,?3,'geo_source',?4,'pending','2026-01-15T10:00:00+00:00')",
                    op.operation_id.to_string(), op.entity_id.to_string(), station.project,
                    protocol::operation_to_json(op))
             .has_value();
  }
  return ok && tx->commit().has_value();
}

std::int64_t waiting_chunks(qv::bench::SyncStation& station) {
  auto store = station.local.app().state->store.lock();
  auto n = (*store)->connection->query_row<std::int64_t>(
      "SELECT count(*) FROM sync_outbox WHERE kind='geo_source' AND status IN('pending','blocked')");
  return n ? *n : -1;
}

void BM_PushOfALargeFileAgainstItsChunksPosted(benchmark::State& st) {
  const auto file = file_bytes(static_cast<std::size_t>(st.range(0)) << 20);
  const std::string hash = qv::sha256_hex(file);
  const std::size_t chunks = (file.size() + kChunk - 1) / kChunk;
  qv::bench::SideBySide times, cpu, sync_thread;
  std::size_t runs = 0;
  std::size_t pushes = 0, pulls = 0;
  for (auto _ : st) {
    st.PauseTiming();
    qv::bench::SyncStation station("file-push");
    const auto source = *protocol::Uuid::parse(qv::new_id());
    if (!station.ok || !queue_file(station, file, source, hash)) {
      st.SkipWithError("profile");
      return;
    }
    // The plain side's own platform, which knows the same account.
    qv::fakes::SyncPlatform plain_platform(qv::bench::SyncStation::organization);
    plain_platform.add_account("jeton-a", {station.account, "Alice MARTIN", qv::bench::SyncStation::device});
    httplib::Client client(plain_platform.url());
    const httplib::Headers headers = {{"Authorization", "Bearer jeton-a"}, {"x-quentrovia-device-proof", "preuve"}};
    st.ResumeTiming();

    const auto t0 = Timer::now();
    const auto cpu0 = process_cpu();
    const auto thread0 = qv::bench::ThreadClock::now();
    runs = 0;
    bool pushed = false;
    while (runs < 2 * chunks && !pushed) {
      auto answer = qv::commands::sync::business_sync_run(station.local.app());
      ++runs;
      if (!answer) {
        st.SkipWithError(answer.error().to_json_text().c_str());
        return;
      }
      pushed = waiting_chunks(station) == 0;
    }
    const auto t1 = Timer::now();
    const auto cpu1 = process_cpu();
    const auto thread1 = qv::bench::ThreadClock::now();
    bool sent = true;
    for (std::size_t index = 0; sent && index < chunks; index += 2) {
      std::string body = "{\"operations\":[";
      for (std::size_t k = index; k < std::min(index + 2, chunks); ++k)
        body += (k > index ? "," : "") + protocol::operation_to_json(chunk_operation(station.project, source, hash,
                                                                                     file, k, true));
      body += "]}";
      auto reply = client.Post("/v1/sync/push", headers, body, "application/json");
      sent = reply && reply->status == 200 && json::parse(reply->body, nullptr, false).is_array();
    }
    const auto t2 = Timer::now();
    const auto cpu2 = process_cpu();
    if (!pushed || !sent) {
      st.SkipWithError(pushed ? "plain posts" : "chunks still waiting");
      return;
    }
    times.add(t1 - t0, t2 - t1);
    cpu.add(cpu1 - cpu0, cpu2 - cpu1);
    sync_thread.add(std::chrono::duration_cast<Timer::duration>(thread1 - thread0), t1 - t0);
    pushes = station.platform.count("/v1/sync/push");
    pulls = station.platform.count("/v1/sync/pull");
  }
  st.counters["chunks"] = static_cast<double>(chunks);
  st.counters["sync_runs"] = static_cast<double>(runs);
  times.report(st, "push", "posted");
  cpu.report(st, "push_cpu", "posted_cpu");
  // The sync thread's CPU over the push's wall time.
  sync_thread.report(st, "sync_thread_cpu", "push_wall");
  st.counters["push_requests"] = static_cast<double>(pushes);
  st.counters["pull_requests"] = static_cast<double>(pulls);
}
// 20 and 100 MiB when measuring, 1 MiB when only run.
BENCHMARK(BM_PushOfALargeFileAgainstItsChunksPosted)
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (qv::bench::smoke()) {
        b->Arg(1);
        return;
      }
      b->Arg(20)->Arg(100);
    })
    ->Unit(benchmark::kMillisecond)
    // Seven pushes a size: a median of the two sides, not the better of two.
    ->Iterations(qv::bench::iterations(7))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
