// The cost of a durable commit: a save as every connection of the program commits it (synchronous=EXTRA: the
// journal's removal on the disk, its folder flushed, before the commit returns) beside the same save committed
// the plain way SQLite defaults to (synchronous=FULL, whose last commit a power cut can roll back), on file
// databases, both in the same iterations. Each save is one transaction replacing a row of about 4 KB among a
// few hundred, as a sheet's save does. The same again on the encrypted profile database, through our cipher VFS.
//
// Counters: "extra_median_ms" and "full_median_ms" per save, and "extra_per_full".

#include <array>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "database/cipher/profile_database.hpp"
#include "domain/helpers.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using qv::database::Connection;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 300;

bool prepare(Connection& conn) {
  if (!conn.execute_batch("CREATE TABLE IF NOT EXISTS sheets(id INTEGER PRIMARY KEY, revision INTEGER, payload TEXT)"))
    return false;
  auto tx = conn.transaction();
  if (!tx) return false;
  for (int i = 0; i < kRows; ++i)
    if (!conn.execute("INSERT OR REPLACE INTO sheets VALUES(?1,0,?2)", i, std::string(4096, 'a'))) return false;
  return tx->commit().has_value();
}

// One save: the row's new revision and payload, committed.
Clock::duration save(Connection& conn, int n) {
  const auto start = Clock::now();
  auto tx = conn.transaction();
  const bool ok = tx && conn.execute("UPDATE sheets SET revision=revision+1, payload=?2 WHERE id=?1", n % kRows,
                                     std::string(4096, static_cast<char>('a' + n % 26))) &&
                  tx->commit();
  if (!ok) return Clock::duration::min();
  return Clock::now() - start;
}

struct Folder {
  fs::path path = fs::temp_directory_path() / ("qv-bench-durable-commit-" + qv::new_id());
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// `ours` opened as the program opens it, `plain` the same way and then set back to FULL.
void compare(benchmark::State& state, Connection& ours, Connection& plain) {
  if (!prepare(ours) || !prepare(plain) || !plain.execute_batch("PRAGMA synchronous=FULL")) {
    state.SkipWithError("setup failed");
    return;
  }
  auto level = ours.query_row<std::int64_t>("PRAGMA synchronous");
  if (!level || *level != 3) {
    state.SkipWithError("the program's connection does not commit durably");
    return;
  }
  qv::bench::SideBySide times;
  int n = 0;
  for (auto _ : state) {
    // Alternate which side goes first, so that neither always follows the other's flushes.
    Clock::duration a, b;
    if (n % 2 == 0) {
      a = save(ours, n);
      b = save(plain, n);
    } else {
      b = save(plain, n);
      a = save(ours, n);
    }
    if (a == Clock::duration::min() || b == Clock::duration::min()) {
      state.SkipWithError("save failed");
      return;
    }
    times.add(a, b);
    ++n;
  }
  times.report(state, "extra", "full");
}

void BM_PlainDatabaseSave(benchmark::State& state) {
  Folder folder;
  auto ours = qv::database::open_plain_connection(folder.path / "ours.sqlite");
  auto plain = qv::database::open_plain_connection(folder.path / "plain.sqlite");
  if (!ours || !plain) {
    state.SkipWithError("open failed");
    return;
  }
  compare(state, *ours, *plain);
}
BENCHMARK(BM_PlainDatabaseSave)->Iterations(qv::bench::iterations(400))->Unit(benchmark::kMillisecond);

void BM_EncryptedDatabaseSave(benchmark::State& state) {
  Folder folder;
  std::array<std::uint8_t, 32> key_bytes{};
  std::array<std::uint8_t, 32> id{};
  std::iota(key_bytes.begin(), key_bytes.end(), 1);
  const qv::database::ProfileKey key(key_bytes, id);
  auto ours = qv::database::open_keyed_connection(key, folder.path / "ours.sqlite");
  auto plain = qv::database::open_keyed_connection(key, folder.path / "plain.sqlite");
  if (!ours || !plain) {
    state.SkipWithError("open failed");
    return;
  }
  compare(state, *ours, *plain);
}
BENCHMARK(BM_EncryptedDatabaseSave)->Iterations(qv::bench::iterations(400))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
