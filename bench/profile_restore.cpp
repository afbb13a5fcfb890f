// Opening a central profile's database as a restore does (keyed open through the page cipher, integrity check,
// migrations) against a plain open of the same data with the same integrity check, in the same run. The size
// of the data is QV_BENCH_PROFILE_MB megabytes (500 by default: a large profile).

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "database/cipher/profile_database.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "domain/helpers.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;

std::size_t megabytes() {
  const char* v = std::getenv("QV_BENCH_PROFILE_MB");
  const long fallback = qv::bench::sized(500L, 4L);
  const long n = v ? std::atol(v) : fallback;
  return static_cast<std::size_t>(n > 0 ? n : fallback);
}

// Fills a database with `mb` megabytes of rows in a table of its own.
void fill(qv::database::Connection& conn, std::size_t mb) {
  (void)conn.execute_batch("CREATE TABLE IF NOT EXISTS bench_rows(id INTEGER PRIMARY KEY, data BLOB)");
  (void)conn.execute_batch("BEGIN");
  std::vector<std::uint8_t> blob(64 * 1024);
  for (std::size_t i = 0; i < mb * 16; ++i) {
    qv::random_bytes(blob);
    (void)conn.execute("INSERT INTO bench_rows(data) VALUES(?1)", qv::database::as_blob(blob));
  }
  (void)conn.execute_batch("COMMIT");
}

struct Profiles {
  fs::path dir = fs::temp_directory_path() / ("bench-profile-" + qv::new_id());
  std::shared_ptr<const qv::database::ProfileKey> key;

  Profiles() {
    fs::create_directories(dir / "keyed");
    fs::create_directories(dir / "plain");
    std::array<std::uint8_t, 64> record{};
    qv::random_bytes(record);
    key = std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record));
    (void)qv::database::register_profile_key(dir / "keyed", key);
    const std::size_t mb = megabytes();
    for (const char* sub : {"keyed", "plain"}) {
      auto conn = qv::database::open_database(dir / sub / "quentrovia.sqlite");
      if (!conn) std::abort();
      fill(*conn, mb);
    }
  }
  ~Profiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Profiles& profiles() {
  static Profiles p;
  return p;
}

// Each iteration opens the keyed profile as a restore does, then the plain one with the same integrity check.
void BM_KeyedProfileOpenAgainstPlain(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  auto& p = profiles();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    {
      auto conn = qv::database::open_database(p.dir / "keyed" / "quentrovia.sqlite");
      if (!conn) {
        state.SkipWithError("keyed open failed");
        return;
      }
    }
    const auto t1 = clock::now();
    {
      auto conn = qv::database::open_database(p.dir / "plain" / "quentrovia.sqlite");
      if (!conn) {
        state.SkipWithError("plain open failed");
        return;
      }
      auto check = conn->query_row<std::string>("PRAGMA integrity_check");
      if (!check || *check != "ok") {
        state.SkipWithError("integrity check failed");
        return;
      }
    }
    const auto t2 = clock::now();
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "keyed", "plain");
}
BENCHMARK(BM_KeyedProfileOpenAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
