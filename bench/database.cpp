// Opening and migrating a fresh file database against the same end state built the plainest
// correct way: a new file given the final schema and rows in one transaction (the statements are
// read once from a migrated database), with the same pragmas. Opening an existing, current file
// database, as every launch does, against the plainest correct open of it: the file opened with the
// same pragmas and its applied migrations read and found current. And packing a history document
// against the same verified packing done directly: SHA-256, zlib level 1, then inflating the result
// and comparing it with the input. Both measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <zlib.h>

#include "database/schema/database.hpp"
#include "database/schema/migrations.hpp"
#include "database/sync/history.hpp"
#include "domain/helpers.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double per_iteration_ms(clock_type::duration total, const benchmark::State& st) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(st.iterations());
}

// The first column of every row, `parameter` bound to ?1 when given; false on an error.
bool column_texts(sqlite3* db, const std::string& sql, std::vector<std::string>& out,
                  const std::string* parameter = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  if (parameter != nullptr) sqlite3_bind_text(stmt, 1, parameter->c_str(), -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    if (text != nullptr) out.emplace_back(reinterpret_cast<const char*>(text));
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// The script that builds a migrated database's end state at once, as a dump is restored: its tables in
// creation order (the internal tables and those a virtual table makes for itself are left to SQLite), their
// rows as INSERT statements, then the indexes, views and triggers (a trigger created before the rows would
// derive again what the rows already hold), then its user_version.
bool end_state_script(const fs::path& migrated, std::string& script) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(migrated.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::vector<std::string> schema, derived, tables, rows, version;
  // The tables a virtual table makes for itself are the ones SQLite calls shadow tables.
  const std::string objects =
      "SELECT sql FROM sqlite_master m WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "AND name NOT IN (SELECT name FROM pragma_table_list WHERE schema='main' AND type='shadow') ";
  bool ok = column_texts(db, objects + "AND type='table' ORDER BY rowid", schema) &&
            column_texts(db,
                         objects + "AND type<>'table' ORDER BY CASE type WHEN 'index' THEN 0 WHEN 'view' THEN 1 "
                                   "ELSE 2 END, rowid",
                         derived) &&
            column_texts(db,
                         "SELECT t.name FROM pragma_table_list t WHERE t.schema='main' AND t.type='table' AND t.name "
                         "NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY (SELECT m.rowid FROM sqlite_master m WHERE "
                         "m.name=t.name)",
                         tables);
  for (const auto& table : tables) {
    if (!ok) break;
    // One text per row: INSERT INTO "t" VALUES(quote(c1),quote(c2),…).
    std::vector<std::string> columns;
    ok = column_texts(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", columns, &table);
    if (!ok || columns.empty()) continue;
    std::string select = "SELECT 'INSERT INTO \"" + table + "\" VALUES(' ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      select += (i == 0 ? "|| " : "|| ',' || ") + std::string("quote(\"") + columns[i] + "\") ";
    }
    select += "|| ');' FROM \"" + table + "\"";
    ok = column_texts(db, select, rows);
  }
  ok = ok && column_texts(db, "SELECT 'PRAGMA user_version=' || user_version || ';' FROM pragma_user_version", version);
  sqlite3_close(db);
  if (!ok) return false;
  script = "BEGIN;";
  for (const auto& s : schema) script += s + ";\n";
  for (const auto& r : rows) script += r + "\n";
  for (const auto& d : derived) script += d + ";\n";
  for (const auto& v : version) script += v;
  script += "COMMIT;";
  return true;
}

void BM_OpenAndMigrateFreshDatabase(benchmark::State& st) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-database-" + qv::new_id());
  fs::create_directories(dir);
  std::string script;
  {
    const fs::path model = dir / "model.sqlite";
    if (!qv::database::open_database(model) || !end_state_script(model, script)) {
      st.SkipWithError("model database");
      return;
    }
  }
  clock_type::duration open_time{}, plain_time{};
  int n = 0;
  for (auto _ : st) {
    const fs::path migrated = dir / ("m" + std::to_string(n) + ".sqlite");
    const fs::path plain = dir / ("p" + std::to_string(n) + ".sqlite");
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
      bool ok = sqlite3_open(plain.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      const std::string error = ok ? "" : "plain schema script failed: " + std::string(sqlite3_errmsg(db));
      sqlite3_close(db);
      if (!ok) {
        st.SkipWithError(error.c_str());
        break;
      }
    }
    auto t2 = clock_type::now();
    open_time += t1 - t0;
    plain_time += t2 - t1;
  }
  const double open_ms = per_iteration_ms(open_time, st);
  const double plain_ms = per_iteration_ms(plain_time, st);
  st.counters["open_database_ms"] = open_ms;
  st.counters["schema_at_once_ms"] = plain_ms;
  st.counters["open_per_schema_at_once"] = plain_ms > 0 ? open_ms / plain_ms : 0;
  st.counters["script_statements"] = static_cast<double>(std::count(script.begin(), script.end(), '\n'));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_OpenAndMigrateFreshDatabase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(20))
    ->UseRealTime();

void BM_OpenExistingDatabase(benchmark::State& st) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-reopen-" + qv::new_id());
  fs::create_directories(dir);
  const fs::path path = dir / "quentrovia.sqlite";
  if (!qv::database::open_database(path)) {
    st.SkipWithError("first open");
    return;
  }
  clock_type::duration open_time{}, plain_time{};
  for (auto _ : st) {
    auto t0 = clock_type::now();
    {
      auto conn = qv::database::open_database(path);
      if (!conn) {
        st.SkipWithError("open_database failed");
        break;
      }
      benchmark::DoNotOptimize(conn->handle());
    }
    auto t1 = clock_type::now();
    {
      sqlite3* db = nullptr;
      sqlite3_stmt* stmt = nullptr;
      bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "SELECT COALESCE(MAX(version),0) FROM schema_migrations", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) == qv::database::kSchemaVersion;
      sqlite3_finalize(stmt);
      sqlite3_close(db);
      if (!ok) {
        st.SkipWithError("plain open failed");
        break;
      }
    }
    auto t2 = clock_type::now();
    open_time += t1 - t0;
    plain_time += t2 - t1;
  }
  const double open_ms = per_iteration_ms(open_time, st);
  const double plain_ms = per_iteration_ms(plain_time, st);
  st.counters["open_database_ms"] = open_ms;
  st.counters["plain_open_ms"] = plain_ms;
  st.counters["open_per_plain_open"] = plain_ms > 0 ? open_ms / plain_ms : 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_OpenExistingDatabase)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(50))->UseRealTime();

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
  clock_type::duration pack_time{}, plain_time{};
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto packed = qv::database::history_pack(input);
    auto t1 = clock_type::now();
    // The same verified packing, directly, into a new blob: digest, compress, then inflate into a
    // new buffer, digest again and compare.
    unsigned char digest[32], again[32];
    unsigned int digest_len = 0;
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(input.size())));
    uLongf len = static_cast<uLongf>(out.size());
    bool ok = EVP_Digest(input.data(), input.size(), digest, &digest_len, EVP_sha256(), nullptr) == 1 &&
              compress2(out.data(), &len, input.data(), static_cast<uLong>(input.size()), 1) == Z_OK;
    out.resize(len);
    std::vector<std::uint8_t> back(input.size());
    uLongf back_len = static_cast<uLongf>(back.size());
    ok = ok && uncompress(back.data(), &back_len, out.data(), len) == Z_OK && back_len == input.size() &&
         EVP_Digest(back.data(), back.size(), again, &digest_len, EVP_sha256(), nullptr) == 1 &&
         std::memcmp(digest, again, sizeof digest) == 0 && std::memcmp(back.data(), input.data(), input.size()) == 0;
    auto t2 = clock_type::now();
    if (!packed || !ok) {
      st.SkipWithError("packing failed");
      break;
    }
    benchmark::DoNotOptimize(packed->data());
    benchmark::DoNotOptimize(digest);
    pack_time += t1 - t0;
    plain_time += t2 - t1;
  }
  const double pack_ms = per_iteration_ms(pack_time, st);
  const double plain_ms = per_iteration_ms(plain_time, st);
  st.counters["history_pack_ms"] = pack_ms;
  st.counters["verified_zlib_ms"] = plain_ms;
  st.counters["pack_per_verified_zlib"] = plain_ms > 0 ? pack_ms / plain_ms : 0;
}
BENCHMARK(BM_PackHistoryDocument)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

}  // namespace

BENCHMARK_MAIN();
