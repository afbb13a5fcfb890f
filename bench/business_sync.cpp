// The platform sync against the loopback platform, on a file profile set up as the program sets it up (wall
// time, one fresh profile per iteration):
// - one `business_sync_run` that pulls 64 pages of 32 received projects and pushes 8 passes of 32 saved
//   projects, with the longest time another command waited for the Store while it ran (a probe thread takes
//   the Store every millisecond), against the plainest local share of the same work: the 64 pages applied
//   straight to the database, one transaction each, with no platform and no checks around them;
// - the deletion notices of 10,000 local projects the platform does not confirm (10 announcements of 1,000),
//   against reading the same ids once.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/pull.hpp"
#include "cloud/sync/cycle.hpp"
#include "commands/sync/sync.hpp"
#include "database/sync/pull_store.hpp"
#include "protocol/envelope.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "sync_station.hpp"

namespace {

using nlohmann::json;

const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const int kPages = qv::bench::sized(64, 2);
constexpr int kPerPage = 32;
const int kPushed = qv::bench::sized(8 * 32, 8);
const int kNoticeIds = qv::bench::sized(10'000, 100);

std::string uuid(int i, int block) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-%012d", block, i);
  return buf;
}

json received_project(int i) {
  return {{"entityId", uuid(i, 1)},
          {"projectId", uuid(i, 1)},
          {"payload",
           {{"kind", "project"},
            {"data",
             {{"name", "Reçu " + std::to_string(i)},
              {"number", "R-" + std::to_string(i)},
              {"status", "active"},
              {"details", json::object()},
              {"company", nullptr},
              {"records", json::array()}}}}},
          {"authorId", "cccccccc-cccc-4ccc-8ccc-cccccccccccc"},
          {"authorName", "Anne ROUX"},
          {"deviceId", "dddddddd-dddd-4ddd-8ddd-dddddddddddd"},
          {"operationId", uuid(i, 2)},
          {"acceptedAt", "2026-01-15T10:00:00+00:00"}};
}

// A signed-in administrator on a fresh profile bound to the loopback platform's organisation.
struct Station : qv::bench::SyncStation {
  Station() : SyncStation("business-sync") {}
};

// The longest wait for the Store seen by a thread that takes it every millisecond.
class StoreProbe {
 public:
  explicit StoreProbe(qv::AppState& state)
      : thread_([this, &state](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const auto start = std::chrono::steady_clock::now();
            { auto store = state.store.lock(); }
            const auto waited = std::chrono::steady_clock::now() - start;
            longest_ = std::max<std::int64_t>(longest_, std::chrono::duration_cast<std::chrono::microseconds>(waited).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  std::int64_t stop() {
    thread_.request_stop();
    thread_.join();
    return longest_;
  }

 private:
  std::atomic<std::int64_t> longest_{0};
  std::jthread thread_;
};

// The 64 pages the platform serves, read as the pull reads them, for the plain side.
std::optional<std::vector<qv::protocol::Page>> plain_pages(const Station& station) {
  std::vector<qv::protocol::Page> ready;
  for (int p = 0; p < kPages; ++p) {
    json events = json::array();
    for (int i = p * kPerPage; i < (p + 1) * kPerPage; ++i) {
      json state = received_project(i);
      state["revision"] = 1;
      events.push_back(std::move(state));
    }
    json page = {{"cursor",
                  {{"prefixDigest", ""},
                   {"epoch", "eeeeeeee-0000-4000-8000-000000000001"},
                   {"sequence", (p + 1) * kPerPage},
                   {"authorizationRevision", 1},
                   {"organizationId", kOrganization},
                   {"accountId", station.account}}},
                 {"events", std::move(events)},
                 {"more", p + 1 < kPages}};
    auto read = qv::protocol::page_from_json(page.dump());
    if (!read) return std::nullopt;
    ready.push_back(std::move(*read));
  }
  return ready;
}

// Each iteration runs the cycle on a fresh profile, then applies the same pages straight on another.
void BM_CycleAgainstThePlatform(benchmark::State& bench) {
  using clock = qv::bench::SideBySide::clock;
  qv::bench::SideBySide times;
  std::int64_t longest_wait = 0;
  std::size_t requests = 0;
  for (auto _ : bench) {
    auto station = std::make_unique<Station>();
    auto plain = std::make_unique<Station>();
    if (!station->ok || !plain->ok) {
      bench.SkipWithError("profile");
      return;
    }
    for (int i = 0; i < kPages * kPerPage; ++i) station->platform.add_state(received_project(i));
    for (int i = 0; i < kPushed; ++i) {
      if (!station->local.call("save_project", {{"input",
                                                 {{"name", "Poste " + std::to_string(i)},
                                                  {"number", "N-" + std::to_string(i)},
                                                  {"status", "active"},
                                                  {"details", json::object()}}}})) {
        bench.SkipWithError("save");
        return;
      }
    }
    auto ready = plain_pages(*plain);
    if (!ready) {
      bench.SkipWithError("page");
      return;
    }
    StoreProbe probe(*station->local.app().state);
    const auto t0 = clock::now();
    auto answer = qv::commands::sync::business_sync_run(station->local.app());
    const auto t1 = clock::now();
    longest_wait = std::max(longest_wait, probe.stop());
    requests = station->platform.seen().size();
    if (!answer) {
      bench.SkipWithError(answer.error().to_json_text().c_str());
      return;
    }
    const auto t2 = clock::now();
    {
      auto store = plain->local.app().state->store.lock();
      auto& conn = *(*store)->connection;
      for (const auto& page : *ready) {
        if (!conn.execute_batch("BEGIN IMMEDIATE") || !qv::cloud::sync::apply_pull_page(conn, page) ||
            !conn.execute_batch("COMMIT")) {
          bench.SkipWithError("apply");
          return;
        }
      }
    }
    const auto t3 = clock::now();
    times.add(t1 - t0, t3 - t2);
    station.reset();
    plain.reset();
  }
  times.report(bench, "cycle", "pages_applied");
  bench.counters["requests"] = static_cast<double>(requests);
  bench.counters["longest_store_wait_ms"] = static_cast<double>(longest_wait) / 1000.0;
}
BENCHMARK(BM_CycleAgainstThePlatform)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(2))
    ->UseRealTime();

bool add_local_projects(Station& station) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < kNoticeIds; ++i)
    sql += "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
           uuid(i, 3) + "','P','N','active','{}','" + station.account + "','t','t');";
  return station.exec(sql + "COMMIT;");
}

// Each iteration receives the notices, then reads the same ids once.
void BM_DeletionNoticesOfTenThousandIds(benchmark::State& bench) {
  using clock = qv::bench::SideBySide::clock;
  Station station;
  if (!station.ok || !add_local_projects(station)) {
    bench.SkipWithError("profile");
    return;
  }
  qv::bench::SideBySide times;
  for (auto _ : bench) {
    const auto t0 = clock::now();
    auto done = qv::cloud::sync::receive_deletion_notices(station.local.app(), qv::cloud::session_generation());
    const auto t1 = clock::now();
    if (!done) {
      bench.SkipWithError(done.error().to_json_text().c_str());
      return;
    }
    const auto t2 = clock::now();
    {
      auto store = station.local.app().state->store.lock();
      auto ids = qv::database::known_project_ids(*(*store)->connection);
      if (!ids) {
        bench.SkipWithError("read");
        return;
      }
      benchmark::DoNotOptimize(ids);
    }
    const auto t3 = clock::now();
    times.add(t1 - t0, t3 - t2);
  }
  times.report(bench, "notices", "ids_read");
  bench.counters["announcements"] = static_cast<double>(station.platform.count("/v1/projects/deleted")) /
                                    static_cast<double>(bench.iterations());
}
BENCHMARK(BM_DeletionNoticesOfTenThousandIds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
