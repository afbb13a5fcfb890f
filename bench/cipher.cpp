// The same workload on a plain and on an encrypted database, in the same run: bulk inserts, indexed
// lookups, an FTS5 query set and a full scan. Counters give each phase's time encrypted / plain
// (target: at most 1.25).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>

#include "database/cipher/profile_database.hpp"
#include "domain/helpers.hpp"

namespace {

namespace fs = std::filesystem;
using qv::database::Connection;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 5000;
constexpr int kLookups = 3000;
constexpr int kQueries = 300;

const char* const kWords[] = {"relevé", "poste", "signal", "câble", "aiguille", "balise", "circuit", "voie"};

struct Phases {
  double insert = 0, lookup = 0, fts = 0, scan = 0;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

qv::Result<Connection> open(const fs::path& path, const qv::database::ProfileKey* key) {
  if (key != nullptr) return qv::database::open_keyed_connection(*key, path);
  auto conn = qv::database::open_plain_connection(path);
  if (!conn) return qv::fail(conn.error().to_app_error());
  if (!conn->execute_batch("PRAGMA temp_store=MEMORY")) return qv::fail(qv::AppError::storage("pragma"));
  return std::move(*conn);
}

bool run_workload(const fs::path& path, const qv::database::ProfileKey* key, Phases& phases) {
  {
    auto conn = open(path, key);
    if (!conn) return false;
    if (!conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                             "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, payload BLOB);"
                             "CREATE INDEX items_name ON items(name);"
                             "CREATE VIRTUAL TABLE notes USING fts5(body, tokenize='unicode61 remove_diacritics 2');")) {
      return false;
    }
    auto start = Clock::now();
    auto tx = conn->transaction();
    if (!tx) return false;
    for (int i = 0; i < kRows; ++i) {
      std::string name = "item-" + std::to_string(i * 7919 % kRows);
      std::string body = std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " numéro " + std::to_string(i);
      if (!tx.value()->execute("INSERT INTO items(name, payload) VALUES (?1, randomblob(400))", name) ||
          !tx.value()->execute("INSERT INTO notes(body) VALUES (?1)", body)) {
        return false;
      }
    }
    if (!tx->commit()) return false;
    phases.insert += seconds_since(start);
  }
  // A new connection: its page cache starts empty, so reads go through the VFS.
  auto conn = open(path, key);
  if (!conn) return false;
  auto start = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    auto id = conn->query_row<std::int64_t>("SELECT id FROM items WHERE name = ?1",
                                            "item-" + std::to_string(i * 31 % kRows));
    if (!id) return false;
  }
  phases.lookup += seconds_since(start);
  start = Clock::now();
  for (int i = 0; i < kQueries; ++i) {
    std::string query = std::string(kWords[i % 8]) + " AND " + kWords[(i / 8 + 1) % 8];
    auto n = conn->query_row<std::int64_t>("SELECT count(*) FROM notes WHERE notes MATCH ?1", query);
    if (!n) return false;
  }
  phases.fts += seconds_since(start);
  auto scan_conn = open(path, key);
  if (!scan_conn) return false;
  start = Clock::now();
  auto total = scan_conn->query_row<std::int64_t>("SELECT sum(length(payload)) FROM items");
  if (!total || *total != static_cast<std::int64_t>(kRows) * 400) return false;
  phases.scan += seconds_since(start);
  return true;
}

void BM_PlainVersusEncrypted(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("bench-cipher-" + qv::new_id());
  fs::create_directories(dir);
  std::array<std::uint8_t, 32> key_bytes{};
  std::array<std::uint8_t, 32> id{};
  std::iota(key_bytes.begin(), key_bytes.end(), 1);
  qv::database::ProfileKey key(key_bytes, id);
  Phases plain, encrypted;
  int round = 0;
  for (auto _ : state) {
    // Alternate the order so that neither side always runs on a warmer system.
    const fs::path p = dir / ("plain-" + std::to_string(round) + ".db");
    const fs::path e = dir / ("encrypted-" + std::to_string(round) + ".db");
    bool ok = round % 2 == 0 ? run_workload(p, nullptr, plain) && run_workload(e, &key, encrypted)
                             : run_workload(e, &key, encrypted) && run_workload(p, nullptr, plain);
    if (!ok) {
      state.SkipWithError("workload failed");
      break;
    }
    ++round;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  auto ratio = [](double e, double p) { return p > 0 ? e / p : 0.0; };
  state.counters["insert_ratio"] = ratio(encrypted.insert, plain.insert);
  state.counters["lookup_ratio"] = ratio(encrypted.lookup, plain.lookup);
  state.counters["fts_ratio"] = ratio(encrypted.fts, plain.fts);
  state.counters["scan_ratio"] = ratio(encrypted.scan, plain.scan);
  const double plain_total = plain.insert + plain.lookup + plain.fts + plain.scan;
  const double encrypted_total = encrypted.insert + encrypted.lookup + encrypted.fts + encrypted.scan;
  state.counters["ratio"] = ratio(encrypted_total, plain_total);
  state.counters["plain_ms"] = round > 0 ? 1000 * plain_total / round : 0;
  state.counters["encrypted_ms"] = round > 0 ? 1000 * encrypted_total / round : 0;
}

BENCHMARK(BM_PlainVersusEncrypted)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
