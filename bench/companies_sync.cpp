// The companies synchronisation against the loopback platform, on a file profile set up as the program sets
// it up (wall time). The profile already knows the platform's 2,000 companies:
// - `cloud_sync_companies` when 200 of them changed on the platform (new name, a logo of about 1 MB each):
//   20 list pages and 200 gets, every logo decoded, checked and stored, every company written in its own
//   transaction; with the requests sent, and the longest and the total time a probe thread (taking the Store
//   every millisecond, as another command would) waited for the Store while the run went on;
// - `cloud_sync_companies` with nothing to do (the 20 list pages only);
// each against the plainest correct way of doing the same: the same pages and gets through the same request
// procedure, each logo decoded, checked against its hash and written as a plain file, and every row upserted
// with plain SQL in one transaction at the end.

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "commands/companies/sync.hpp"
#include "domain/encoding.hpp"
#include "fakes/sync_platform.hpp"
#include "local_fronts.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "support/central_session_double.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";
const int kCompanies = qv::bench::sized(2'000, 40);
constexpr int kChangedEvery = 10;  // 200 changed
// 512 × 512 RGBA stored without compression: about 1 MB.
const std::uint32_t kLogoSide = qv::bench::sized<std::uint32_t>(512, 32);

std::string uuid(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "cccccccc-0000-4000-8000-%012d", i);
  return buf;
}
std::string name_of(int i) { return "Entreprise " + std::to_string(i); }

// A PNG of noise, written without compression: about 1 MB that a logo check must decode whole.
std::vector<std::uint8_t> noise_png(unsigned seed) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_compression_level(png, 0);
  png_set_IHDR(png, info, kLogoSide, kLogoSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::mt19937 random(seed);
  std::vector<std::uint8_t> row(kLogoSide * 4);
  for (std::uint32_t y = 0; y < kLogoSide; ++y) {
    for (auto& b : row) b = static_cast<std::uint8_t>(random());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The changed companies as the platform holds them (built once: 200 logos).
struct Changes {
  std::vector<json> companies;
  Changes() {
    for (int i = 0; i < kCompanies; i += kChangedEvery) {
      const auto logo = noise_png(static_cast<unsigned>(i));
      companies.push_back({{"id", uuid(i)},
                           {"name", name_of(i) + " (modifiée)"},
                           {"owner", "someone-else"},
                           {"revision", 2},
                           {"deleted", false},
                           {"logoHash", qv::sha256_hex(logo)},
                           {"logo", qv::base64_encode(logo)}});
    }
  }
};
const Changes& changes() {
  static const Changes c;
  return c;
}

// A signed-in administrator on a fresh file profile bound to the platform's organisation, the 2,000
// companies known on both sides at revision 1.
struct Station {
  qv::bench::LocalApp local{"companies-sync"};
  qv::fakes::SyncPlatform platform{kOrganization};
  qv::test::SessionDouble sessions{platform.url(), "jeton-a"};
  bool ok = false;

  Station() {
    if (!local.ready() || !local.admin_project()) return;
    local.app().central_sessions = &sessions;
    std::string account;
    {
      auto store = local.app().state->store.lock();
      if (!store) return;
      auto& conn = *(*store)->connection;
      auto id = conn.query_row<std::string>("SELECT id FROM users WHERE username='admin'");
      if (!id) return;
      account = *id;
      if (!conn.execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,?2,?3)", account,
                        kOrganization, kDevice) ||
          !conn.execute_batch(
              "INSERT OR REPLACE INTO project_access_state VALUES(1,1,0,4102444800,1);"
              "CREATE TABLE IF NOT EXISTS company_remote_state(id TEXT PRIMARY KEY REFERENCES companies(id),"
              "remote_revision INTEGER NOT NULL,local_revision INTEGER NOT NULL);BEGIN IMMEDIATE")) {
        return;
      }
      for (int i = 0; i < kCompanies; ++i) {
        const std::string name = name_of(i);
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!conn.execute("INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) "
                          "VALUES(?1,?2,?3,1,'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')",
                          uuid(i), name, key) ||
            !conn.execute("INSERT INTO company_remote_state VALUES(?1,1,1)", uuid(i))) {
          return;
        }
      }
      if (!conn.execute_batch("COMMIT")) return;
    }
    platform.add_account("jeton-a", {account, "Alice MARTIN", kDevice});
    for (int i = 0; i < kCompanies; ++i)
      platform.put_company({{"id", uuid(i)}, {"name", name_of(i)}, {"revision", 1}, {"logoHash", nullptr}, {"logo", nullptr}});
    ok = true;
  }

  void change_on_the_platform() {
    for (const json& c : changes().companies) platform.put_company(c);
  }
  // Back to the state before the changes were taken in (the platform keeps them).
  bool forget_the_changes() {
    std::error_code ec;
    fs::remove_all(local.app().data_dir / "company-logos", ec);
    auto store = local.app().state->store.lock();
    if (!store) return false;
    auto& conn = *(*store)->connection;
    for (int i = 0; i < kCompanies; i += kChangedEvery) {
      if (!conn.execute("UPDATE companies SET name=?2,name_key=lower(?2),logo_hash=NULL,revision=1 WHERE id=?1",
                        uuid(i), name_of(i)) ||
          !conn.execute("UPDATE company_remote_state SET remote_revision=1,local_revision=1 WHERE id=?1", uuid(i))) {
        return false;
      }
    }
    return true;
  }
  std::size_t requests() const { return platform.count("/v1/companies"); }
};

// The longest and the total wait for the Store of a thread that takes it every millisecond.
class StoreProbe {
 public:
  explicit StoreProbe(qv::AppState& state)
      : thread_([this, &state](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const auto start = std::chrono::steady_clock::now();
            { auto store = state.store.lock(); }
            const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            longest_ = std::max<std::int64_t>(longest_, waited);
            total_ += waited;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  void stop() {
    thread_.request_stop();
    thread_.join();
  }
  std::int64_t longest_us() const { return longest_; }
  std::int64_t total_us() const { return total_; }

 private:
  std::atomic<std::int64_t> longest_{0};
  std::atomic<std::int64_t> total_{0};
  std::jthread thread_;
};

// The plainest correct way: the same requests, the logos checked and written as plain files, the rows
// upserted in one transaction. Answers the number of companies written, or -1.
std::int64_t plain_sync(qv::App& app) {
  namespace cb = qv::cloud::business;
  std::map<std::string, std::int64_t> known;
  {
    auto store = app.state->store.lock();
    auto rows = (*store)->connection->query_all<std::string, std::int64_t>("SELECT id,remote_revision FROM company_remote_state");
    if (!rows) return -1;
    for (auto& [id, revision] : *rows) known.emplace(std::move(id), revision);
  }
  std::vector<std::string> wanted;
  json after = nullptr;
  while (true) {
    auto page = cb::platform_post_with(app, "/v1/companies",
                                       {{"action", "list"}, {"after", after}, {"organizationId", kOrganization}},
                                       &cb::ensure_central_session);
    if (!page || !page->is_array()) return -1;
    for (const json& entry : *page) {
      auto it = known.find(entry["id"].get<std::string>());
      if (it == known.end() || it->second != entry["revision"].get<std::int64_t>()) wanted.push_back(entry["id"].get<std::string>());
    }
    if (page->size() < qv::commands::companies::kCompanyPageSize) break;
    after = page->back()["id"];
  }
  const fs::path logos = app.data_dir / "company-logos";
  std::vector<json> fetched;
  for (const std::string& id : wanted) {
    auto company = cb::platform_post_with(app, "/v1/companies", {{"action", "get"}, {"id", id}, {"organizationId", kOrganization}},
                                          &cb::ensure_central_session);
    if (!company) return -1;
    if ((*company)["logoHash"].is_string()) {
      const std::string hash = (*company)["logoHash"];
      auto bytes = qv::base64_decode((*company)["logo"].get<std::string>());
      if (!bytes || qv::sha256_hex(*bytes) != hash) return -1;
      fs::create_directories(logos);
      std::ofstream f(logos / (hash + ".png"), std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      if (!f) return -1;
    }
    fetched.push_back(std::move(*company));
  }
  auto store = app.state->store.lock();
  auto& conn = *(*store)->connection;
  if (!conn.execute_batch("BEGIN IMMEDIATE")) return -1;
  for (const json& c : fetched) {
    const std::string id = c["id"];
    const std::string name = c["name"];
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const std::optional<std::string> hash =
        c["logoHash"].is_string() ? std::optional(c["logoHash"].get<std::string>()) : std::nullopt;
    if (!conn.execute("INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at) "
                      "VALUES(?1,?2,?3,?4,1,'2026-01-02T00:00:00+00:00','2026-01-02T00:00:00+00:00') "
                      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,name_key=excluded.name_key,"
                      "logo_hash=excluded.logo_hash,revision=revision+1,updated_at=excluded.updated_at",
                      id, name, key, hash) ||
        !conn.execute("INSERT INTO company_remote_state(id,remote_revision,local_revision) "
                      "SELECT id,?2,revision FROM companies WHERE id=?1 ON CONFLICT(id) DO UPDATE SET "
                      "remote_revision=excluded.remote_revision,local_revision=excluded.local_revision",
                      id, c["revision"].get<std::int64_t>())) {
      (void)conn.execute_batch("ROLLBACK");
      return -1;
    }
  }
  if (!conn.execute_batch("COMMIT")) return -1;
  return static_cast<std::int64_t>(fetched.size());
}

std::int64_t command_sync(qv::App& app) {
  auto answer = qv::commands::companies::cloud_sync_companies(app);
  return answer && answer->is_number_integer() ? answer->get<std::int64_t>() : -1;
}

// Each iteration takes the 200 changes in twice on the same profile, by the command then plainly, each run
// after the changes were forgotten again.
void BM_SyncTwoHundredChangedOfTwoThousandAgainstPlain(benchmark::State& bench) {
  using clock = qv::bench::SideBySide::clock;
  Station station;
  if (!station.ok) {
    bench.SkipWithError("profile");
    return;
  }
  station.change_on_the_platform();
  qv::bench::SideBySide times;
  std::size_t requests = 0;
  std::int64_t longest = 0, total = 0;
  for (auto _ : bench) {
    if (!station.forget_the_changes()) {
      bench.SkipWithError("reset");
      return;
    }
    const std::size_t before = station.requests();
    StoreProbe probe(*station.local.app().state);
    const auto t0 = clock::now();
    const std::int64_t written = command_sync(station.local.app());
    const auto t1 = clock::now();
    probe.stop();
    longest = std::max(longest, probe.longest_us());
    total += probe.total_us();
    requests = station.requests() - before;
    if (!station.forget_the_changes()) {
      bench.SkipWithError("reset");
      return;
    }
    const auto t2 = clock::now();
    const std::int64_t plain = plain_sync(station.local.app());
    const auto t3 = clock::now();
    if (written != kCompanies / kChangedEvery || plain != written) {
      bench.SkipWithError("written");
      return;
    }
    times.add(t1 - t0, t3 - t2);
  }
  times.report(bench, "sync", "plain");
  bench.counters["requests"] = static_cast<double>(requests);
  bench.counters["longest_store_wait_ms"] = static_cast<double>(longest) / 1000.0;
  bench.counters["store_wait_ms_per_run"] = static_cast<double>(total) / 1000.0 / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_SyncTwoHundredChangedOfTwoThousandAgainstPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(3))
    ->UseRealTime();

// Repeated runs with nothing to take in, by the command then plainly in each iteration.
void BM_SyncNothingToDoAgainstPlain(benchmark::State& bench) {
  using clock = qv::bench::SideBySide::clock;
  Station station;
  if (!station.ok) {
    bench.SkipWithError("profile");
    return;
  }
  qv::bench::SideBySide times;
  std::size_t requests = 0;
  for (auto _ : bench) {
    const std::size_t before = station.requests();
    const auto t0 = clock::now();
    const std::int64_t written = command_sync(station.local.app());
    const auto t1 = clock::now();
    requests = station.requests() - before;
    const std::int64_t plain = plain_sync(station.local.app());
    const auto t2 = clock::now();
    if (written != 0 || plain != 0) {
      bench.SkipWithError("written");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(bench, "sync", "plain");
  bench.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_SyncNothingToDoAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20))->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
