// Opening and migrating a fresh database against a bare sqlite3_open with one empty transaction,
// and packing a history document against the zlib compression it contains, measured in the same run.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include "database/schema/database.hpp"
#include "database/sync/history.hpp"
#include "domain/helpers.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double per_iteration_ms(clock_type::duration total, const benchmark::State& st) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(st.iterations());
}

void BM_OpenAndMigrateFreshDatabase(benchmark::State& st) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-database-" + qv::new_id());
  fs::create_directories(dir);
  clock_type::duration open_time{}, bare_time{};
  int n = 0;
  for (auto _ : st) {
    const fs::path migrated = dir / ("m" + std::to_string(n) + ".sqlite");
    const fs::path bare = dir / ("b" + std::to_string(n) + ".sqlite");
    ++n;
    auto t0 = clock_type::now();
    {
      auto conn = qv::database::open_database(migrated);
      if (!conn) {
        st.SkipWithError("open_database failed");
        break;
      }
      benchmark::DoNotOptimize(conn->handle());
    }
    auto t1 = clock_type::now();
    {
      sqlite3* db = nullptr;
      if (sqlite3_open(bare.c_str(), &db) != SQLITE_OK ||
          sqlite3_exec(db, "BEGIN DEFERRED; COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        st.SkipWithError("sqlite3_open failed");
        break;
      }
      sqlite3_close(db);
    }
    auto t2 = clock_type::now();
    open_time += t1 - t0;
    bare_time += t2 - t1;
  }
  const double open_ms = per_iteration_ms(open_time, st);
  const double bare_ms = per_iteration_ms(bare_time, st);
  st.counters["open_database_ms"] = open_ms;
  st.counters["bare_open_ms"] = bare_ms;
  st.counters["open_per_bare"] = bare_ms > 0 ? open_ms / bare_ms : 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_OpenAndMigrateFreshDatabase)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PackHistoryDocument(benchmark::State& st) {
  // A plan document of about 1 MB: repetitive JSON with some noise.
  std::mt19937 rng(7);
  std::string doc = "{\"features\":[";
  while (doc.size() < 1'000'000) {
    doc += "{\"type\":\"Feature\",\"id\":\"" + std::to_string(rng()) + "\",\"geometry\":{\"coordinates\":[" +
           std::to_string(rng() % 100000) + "," + std::to_string(rng() % 100000) + "]}},";
  }
  doc += "{}]}";
  std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(doc.size())));
  clock_type::duration pack_time{}, zlib_time{};
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto packed = qv::database::history_pack(input);
    auto t1 = clock_type::now();
    uLongf len = static_cast<uLongf>(out.size());
    compress2(out.data(), &len, input.data(), static_cast<uLong>(input.size()), 1);
    auto t2 = clock_type::now();
    if (!packed) {
      st.SkipWithError("history_pack failed");
      break;
    }
    benchmark::DoNotOptimize(packed->data());
    benchmark::DoNotOptimize(out.data());
    pack_time += t1 - t0;
    zlib_time += t2 - t1;
  }
  const double pack_ms = per_iteration_ms(pack_time, st);
  const double zlib_ms = per_iteration_ms(zlib_time, st);
  st.counters["history_pack_ms"] = pack_ms;
  st.counters["zlib_level1_ms"] = zlib_ms;
  st.counters["pack_per_zlib"] = zlib_ms > 0 ? pack_ms / zlib_ms : 0;
}
BENCHMARK(BM_PackHistoryDocument)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
