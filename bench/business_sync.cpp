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
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/pull.hpp"
#include "cloud/sync/cycle.hpp"
#include "commands/business/business.hpp"
#include "database/sync/pull_store.hpp"
#include "fakes/sync_platform.hpp"
#include "local_fronts.hpp"
#include "protocol/envelope.hpp"
#include "support/central_session_double.hpp"

namespace {

using nlohmann::json;

const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";
constexpr int kPages = 64;
constexpr int kPerPage = 32;
constexpr int kPushed = 8 * 32;
constexpr int kNoticeIds = 10'000;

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
struct Station {
  qv::bench::LocalApp local{"business-sync"};
  qv::fakes::SyncPlatform platform{kOrganization};
  qv::test::SessionDouble sessions{platform.url(), "jeton-a"};
  std::string account;
  bool ok = false;

  Station() {
    if (!local.ready() || !local.admin_project()) return;
    local.app().central_sessions = &sessions;
    {
      auto store = local.app().state->store.lock();
      if (!store) return;
      auto& conn = *(*store)->connection;
      auto id = conn.query_row<std::string>("SELECT id FROM users WHERE username='admin'");
      if (!id) return;
      account = *id;
      ok = conn.execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,?3)", account,
                        kOrganization, kDevice)
               .has_value() &&
           conn.execute_batch("INSERT OR REPLACE INTO project_access_state VALUES(1,1,0,4102444800,1)").has_value();
    }
    platform.add_account("jeton-a", {account, "Alice MARTIN", kDevice});
  }
  bool exec(const std::string& sql) {
    auto store = local.app().state->store.lock();
    return store && (*store)->connection->execute_batch(sql).has_value();
  }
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

void BM_CycleAgainstThePlatform(benchmark::State& bench) {
  std::int64_t longest_wait = 0;
  std::size_t requests = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto station = std::make_unique<Station>();
    if (!station->ok) {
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
    StoreProbe probe(*station->local.app().state);
    bench.ResumeTiming();
    auto answer = qv::commands::business::business_sync_run(station->local.app());
    bench.PauseTiming();
    longest_wait = std::max(longest_wait, probe.stop());
    requests = station->platform.seen().size();
    if (!answer) bench.SkipWithError(answer.error().to_json_text().c_str());
    station.reset();
    bench.ResumeTiming();
  }
  bench.counters["requests"] = static_cast<double>(requests);
  bench.counters["longest_store_wait_ms"] = static_cast<double>(longest_wait) / 1000.0;
}
BENCHMARK(BM_CycleAgainstThePlatform)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PlainPagesAppliedStraight(benchmark::State& bench) {
  for (auto _ : bench) {
    bench.PauseTiming();
    auto station = std::make_unique<Station>();
    if (!station->ok) {
      bench.SkipWithError("profile");
      return;
    }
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
                     {"accountId", station->account}}},
                   {"events", std::move(events)},
                   {"more", p + 1 < kPages}};
      auto read = qv::protocol::page_from_json(page.dump());
      if (!read) {
        bench.SkipWithError("page");
        return;
      }
      ready.push_back(std::move(*read));
    }
    bench.ResumeTiming();
    {
      auto store = station->local.app().state->store.lock();
      auto& conn = *(*store)->connection;
      for (const auto& page : ready) {
        if (!conn.execute_batch("BEGIN IMMEDIATE") || !qv::cloud::sync::apply_pull_page(conn, page) ||
            !conn.execute_batch("COMMIT")) {
          bench.SkipWithError("apply");
          return;
        }
      }
    }
    bench.PauseTiming();
    station.reset();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_PlainPagesAppliedStraight)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

bool add_local_projects(Station& station) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < kNoticeIds; ++i)
    sql += "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
           uuid(i, 3) + "','P','N','active','{}','" + station.account + "','t','t');";
  return station.exec(sql + "COMMIT;");
}

void BM_DeletionNoticesOfTenThousandIds(benchmark::State& bench) {
  Station station;
  if (!station.ok || !add_local_projects(station)) {
    bench.SkipWithError("profile");
    return;
  }
  for (auto _ : bench) {
    auto done = qv::cloud::sync::receive_deletion_notices(station.local.app(), qv::cloud::session_generation());
    if (!done) bench.SkipWithError(done.error().to_json_text().c_str());
  }
  bench.counters["announcements"] = static_cast<double>(station.platform.count("/v1/projects/deleted")) /
                                    static_cast<double>(bench.iterations());
}
BENCHMARK(BM_DeletionNoticesOfTenThousandIds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadingOfTheSameIds(benchmark::State& bench) {
  Station station;
  if (!station.ok || !add_local_projects(station)) {
    bench.SkipWithError("profile");
    return;
  }
  for (auto _ : bench) {
    auto store = station.local.app().state->store.lock();
    auto ids = qv::database::known_project_ids(*(*store)->connection);
    if (!ids) bench.SkipWithError("read");
    benchmark::DoNotOptimize(ids);
  }
}
BENCHMARK(BM_PlainReadingOfTheSameIds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
