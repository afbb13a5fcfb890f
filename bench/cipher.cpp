// The same workload on a plain and on an encrypted file database, in the same run, at three sizes (5,000,
// 10,000 and 100,000 rows: about 2.7, 5.4 and 54 MB): bulk inserts and their checkpoint, the open (against a
// plain open and first read, the plainest way; and, apart, against a plain open followed by the same
// whole-file integrity check the keyed open makes), then indexed lookups, an FTS5 query set and a full scan,
// each starting from an empty page cache. Each side runs in a process of its own: the keyed open turns on the
// wiping of freed memory for the whole process, which the plain side must not pay. Counters give each phase's
// time encrypted / plain (target: at most 1.15 at every size; medians over the rounds) and the open's cost per
// MB.
//
// "cold_scan_least_ratio" and "open_least_ratio" are the best a cold scan and an open can do in this
// format on this machine: the plain side's time (for the open, its checked open) plus, for each page
// read, the least cost of authenticating and decrypting it.
// BM_PageCrypto shows where the time of a page goes: our codec against the least the format needs
// (AES-256-CBC over the page and SHA-512 over the authenticated bytes, both on reused contexts).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/cipher/page_codec.hpp"
#include "database/cipher/profile_database.hpp"
#include "domain/helpers.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using qv::database::Connection;
using Clock = std::chrono::steady_clock;

constexpr int kLookups = 3000;
constexpr int kQueries = 300;

const char* const kWords[] = {"relevé", "poste", "signal", "câble", "aiguille", "balise", "circuit", "voie"};

struct Phases {
  double insert = 0, checkpoint = 0, open = 0, lookup = 0, fts = 0, scan = 0;
  double checked_open = 0;  // the plain side: open, first read and integrity check; the keyed side: its open
  double open_pages = 0, scan_pages = 0;  // pages the open and the scan read through the VFS
  double megabytes = 0;
  bool ok = false;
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

// The plain side of the open: a first read, as any program makes; with `check`, also the full integrity
// check the keyed open makes beyond the key.
qv::Result<Connection> open_checked(const fs::path& path, const qv::database::ProfileKey* key, bool check) {
  auto conn = open(path, key);
  if (!conn || key != nullptr) return conn;
  if (!conn->query_row<std::int64_t>("SELECT count(*) FROM sqlite_master")) return qv::fail(qv::AppError::storage("read"));
  if (!check) return conn;
  auto checked = conn->query_row<std::string>("PRAGMA integrity_check");
  if (!checked || *checked != "ok") return qv::fail(qv::AppError::storage("integrity"));
  return conn;
}

// Empties the connection's page cache: the next reads go through the VFS.
bool cold(Connection& conn) { return static_cast<bool>(conn.execute_batch("PRAGMA shrink_memory")); }

Phases run_workload(const fs::path& path, const qv::database::ProfileKey* key, int rows) {
  Phases phases;
  {
    auto conn = open(path, key);
    if (!conn) return phases;
    if (!conn->execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                             "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, payload BLOB);"
                             "CREATE INDEX items_name ON items(name);"
                             "CREATE VIRTUAL TABLE notes USING fts5(body, tokenize='unicode61 remove_diacritics 2');")) {
      return phases;
    }
    auto start = Clock::now();
    auto tx = conn->transaction();
    if (!tx) return phases;
    for (int i = 0; i < rows; ++i) {
      std::string name = "item-" + std::to_string(static_cast<std::int64_t>(i) * 7919 % rows);
      std::string body = std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " numéro " + std::to_string(i);
      if (!tx.value()->execute("INSERT INTO items(name, payload) VALUES (?1, randomblob(400))", name) ||
          !tx.value()->execute("INSERT INTO notes(body) VALUES (?1)", body)) {
        return phases;
      }
    }
    if (!tx->commit()) return phases;
    phases.insert = seconds_since(start);
    start = Clock::now();
    if (!conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)")) return phases;
    phases.checkpoint = seconds_since(start);
  }
  std::error_code ec;
  phases.megabytes = static_cast<double>(fs::file_size(path, ec)) / 1e6;

  auto start = Clock::now();
  if (key == nullptr) {
    // The checked open first, on its own connection: the plain open below then starts from the same
    // warm file system cache as the keyed side's open does after its writes.
    if (!open_checked(path, key, true)) return phases;
    phases.checked_open = seconds_since(start);
    start = Clock::now();
  }
  auto conn = open_checked(path, key, false);
  if (!conn) return phases;
  phases.open = seconds_since(start);
  if (key != nullptr) phases.checked_open = phases.open;
  int misses = 0, unused = 0;
  sqlite3_db_status(conn->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &unused, 0);
  phases.open_pages = misses;

  if (!cold(*conn)) return phases;
  start = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    auto id = conn->query_row<std::int64_t>("SELECT id FROM items WHERE name = ?1",
                                            "item-" + std::to_string(i * 31 % rows));
    if (!id) return phases;
  }
  phases.lookup = seconds_since(start);

  if (!cold(*conn)) return phases;
  start = Clock::now();
  for (int i = 0; i < kQueries; ++i) {
    std::string query = std::string(kWords[i % 8]) + " AND " + kWords[(i / 8 + 1) % 8];
    auto n = conn->query_row<std::int64_t>("SELECT count(*) FROM notes WHERE notes MATCH ?1", query);
    if (!n) return phases;
  }
  phases.fts = seconds_since(start);

  if (!cold(*conn)) return phases;
  sqlite3_db_status(conn->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &unused, 1);
  start = Clock::now();
  auto total = conn->query_row<std::int64_t>("SELECT sum(length(payload)) FROM items");
  if (!total || *total != static_cast<std::int64_t>(rows) * 400) return phases;
  phases.scan = seconds_since(start);
  sqlite3_db_status(conn->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &unused, 0);
  phases.scan_pages = misses;
  phases.ok = true;
  return phases;
}

// Runs the workload in a child process and reads its figures back through a pipe.
Phases run_apart(const fs::path& path, const qv::database::ProfileKey* key, int rows) {
  Phases phases;
  int fds[2];
  if (::pipe(fds) != 0) return phases;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Phases out = run_workload(path, key, rows);
    ssize_t written = ::write(fds[1], &out, sizeof out);
    ::_exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  ::close(fds[1]);
  if (pid > 0) {
    if (::read(fds[0], &phases, sizeof phases) != static_cast<ssize_t>(sizeof phases)) phases.ok = false;
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  return phases;
}

// The least a page read costs in this format, in seconds: SHA-512 over the authenticated bytes and
// AES-256-CBC over the encrypted ones, on reused contexts.
double least_page_read_seconds() {
  std::vector<std::uint8_t> page(qv::database::cipher::kPageSize, 0x5a), out(qv::database::cipher::kPageSize);
  std::uint8_t key[32] = {1}, iv[16] = {2}, digest[64];
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DecryptInit_ex2(dec, EVP_aes_256_cbc(), key, iv, nullptr);
  EVP_CIPHER_CTX_set_padding(dec, 0);
  constexpr int kPages = 2000;
  int n = 0;
  unsigned int len = 0;
  auto start = Clock::now();
  for (int i = 0; i < kPages; ++i) {
    EVP_DigestInit_ex2(md, EVP_sha512(), nullptr);
    EVP_DigestUpdate(md, page.data(), qv::database::cipher::kUsable + qv::database::cipher::kIvSize + 4);
    EVP_DigestFinal_ex(md, digest, &len);
    EVP_DecryptInit_ex2(dec, nullptr, nullptr, iv, nullptr);
    EVP_DecryptUpdate(dec, out.data(), &n, page.data(), static_cast<int>(qv::database::cipher::kUsable));
  }
  const double seconds = seconds_since(start) / kPages;
  benchmark::DoNotOptimize(digest);
  EVP_CIPHER_CTX_free(dec);
  EVP_MD_CTX_free(md);
  return seconds;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void BM_PlainVersusEncrypted(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("bench-cipher-" + qv::new_id());
  fs::create_directories(dir);
  std::array<std::uint8_t, 32> key_bytes{};
  std::array<std::uint8_t, 32> id{};
  std::iota(key_bytes.begin(), key_bytes.end(), 1);
  qv::database::ProfileKey key(key_bytes, id);
  const int rows = static_cast<int>(state.range(0));
  std::vector<Phases> plain, encrypted;
  int round = 0;
  for (auto _ : state) {
    // Alternate the order so that neither side always runs on a warmer system.
    const fs::path p = dir / ("plain-" + std::to_string(round) + ".db");
    const fs::path e = dir / ("encrypted-" + std::to_string(round) + ".db");
    Phases a, b;
    if (round % 2 == 0) {
      a = run_apart(p, nullptr, rows);
      b = run_apart(e, &key, rows);
    } else {
      b = run_apart(e, &key, rows);
      a = run_apart(p, nullptr, rows);
    }
    if (!a.ok || !b.ok) {
      state.SkipWithError("workload failed");
      break;
    }
    plain.push_back(a);
    encrypted.push_back(b);
    ++round;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (round == 0) return;
  // Medians over the rounds: the machine's disk and other work make single rounds noisy.
  auto ratio = [&](double Phases::*phase) {
    std::vector<double> r;
    for (int i = 0; i < round; ++i) r.push_back(plain[i].*phase > 0 ? encrypted[i].*phase / plain[i].*phase : 0);
    return median(r);
  };
  auto ms = [&](const std::vector<Phases>& side, double Phases::*phase) {
    std::vector<double> v;
    for (const auto& p : side) v.push_back(1000 * (p.*phase));
    return median(v);
  };
  auto ms_per_mb = [&](const std::vector<Phases>& side) {
    std::vector<double> v;
    for (const auto& p : side) v.push_back(p.megabytes > 0 ? 1000 * p.open / p.megabytes : 0);
    return median(v);
  };
  auto least_of_ratios = [&](double Phases::*phase) {
    double least = 0;
    for (int i = 0; i < round; ++i) {
      const double r = plain[i].*phase > 0 ? encrypted[i].*phase / plain[i].*phase : 0;
      if (i == 0 || r < least) least = r;
    }
    return least;
  };
  state.counters["insert_ratio"] = ratio(&Phases::insert);
  state.counters["insert_ratio_min"] = least_of_ratios(&Phases::insert);
  state.counters["checkpoint_ratio"] = ratio(&Phases::checkpoint);
  state.counters["open_ratio"] = ratio(&Phases::open);
  state.counters["open_per_checked_open"] = ratio(&Phases::checked_open);
  state.counters["plain_checked_open_ms"] = ms(plain, &Phases::checked_open);
  state.counters["cold_lookup_ratio"] = ratio(&Phases::lookup);
  state.counters["cold_fts_ratio"] = ratio(&Phases::fts);
  state.counters["cold_scan_ratio"] = ratio(&Phases::scan);
  state.counters["enc_insert_ms"] = ms(encrypted, &Phases::insert);
  state.counters["plain_insert_ms"] = ms(plain, &Phases::insert);
  state.counters["enc_checkpoint_ms"] = ms(encrypted, &Phases::checkpoint);
  state.counters["plain_checkpoint_ms"] = ms(plain, &Phases::checkpoint);
  state.counters["enc_open_ms"] = ms(encrypted, &Phases::open);
  state.counters["plain_open_ms"] = ms(plain, &Phases::open);
  state.counters["enc_open_ms_per_MB"] = ms_per_mb(encrypted);
  state.counters["plain_open_ms_per_MB"] = ms_per_mb(plain);
  state.counters["enc_cold_lookup_ms"] = ms(encrypted, &Phases::lookup);
  state.counters["plain_cold_lookup_ms"] = ms(plain, &Phases::lookup);
  state.counters["enc_cold_fts_ms"] = ms(encrypted, &Phases::fts);
  state.counters["plain_cold_fts_ms"] = ms(plain, &Phases::fts);
  state.counters["enc_cold_scan_ms"] = ms(encrypted, &Phases::scan);
  state.counters["plain_cold_scan_ms"] = ms(plain, &Phases::scan);
  state.counters["db_MB"] = encrypted.front().megabytes;
  // What a cold scan could reach at best in this format: the plain scan plus the least cost of
  // authenticating and decrypting each page it reads.
  const double least = least_page_read_seconds();
  auto least_ratio = [&](double Phases::*phase, double Phases::*pages) {
    std::vector<double> r;
    for (int i = 0; i < round; ++i) {
      if (plain[i].*phase > 0) r.push_back((plain[i].*phase + encrypted[i].*pages * least) / plain[i].*phase);
    }
    return median(r);
  };
  state.counters["least_page_read_us"] = 1e6 * least;
  state.counters["cold_scan_pages"] = encrypted.front().scan_pages;
  state.counters["cold_scan_least_ratio"] = least_ratio(&Phases::scan, &Phases::scan_pages);
  state.counters["open_pages"] = encrypted.front().open_pages;
  state.counters["open_least_ratio"] = least_ratio(&Phases::checked_open, &Phases::open_pages);
}

BENCHMARK(BM_PlainVersusEncrypted)
    ->Apply(qv::bench::sizes<5'000, 10'000, 100'000>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(15))
    ->UseRealTime();

// One page through our codec against the least its format asks for.
void BM_PageCrypto(benchmark::State& state) {
  using namespace qv::database::cipher;
  std::string text = "x'0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20'";
  auto key = KeySpec::parse({text.data(), text.size()});
  std::array<std::uint8_t, kSaltSize> salt{};
  auto codec = PageCodec::create(key, salt);
  if (codec == nullptr) {
    state.SkipWithError("codec");
    return;
  }
  std::vector<std::uint8_t> plain(kPageSize, 0x5a), stored(kPageSize), back(kPageSize), scratch(kPageSize);
  std::memset(plain.data() + kUsable, 0, kReserve);
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::uint8_t iv[kIvSize] = {};
  EVP_EncryptInit_ex2(enc, EVP_aes_256_cbc(), key.bytes().data(), iv, nullptr);
  EVP_DecryptInit_ex2(dec, EVP_aes_256_cbc(), key.bytes().data(), iv, nullptr);
  EVP_CIPHER_CTX_set_padding(enc, 0);
  EVP_CIPHER_CTX_set_padding(dec, 0);
  constexpr int kPages = 2000;
  Clock::duration encrypt_time{}, decrypt_time{}, aes_enc_time{}, aes_dec_time{}, sha_time{};
  bool ok = true;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kPages; ++i) ok &= codec->encrypt(2 + i % 64, plain.data(), stored.data());
    auto t1 = Clock::now();
    for (int i = 0; i < kPages; ++i) ok &= codec->decrypt(2 + (kPages - 1) % 64, stored.data(), back.data());
    auto t2 = Clock::now();
    int n = 0;
    for (int i = 0; i < kPages; ++i) {
      ok &= EVP_EncryptInit_ex2(enc, nullptr, nullptr, iv, nullptr) == 1 &&
            EVP_EncryptUpdate(enc, scratch.data(), &n, plain.data(), static_cast<int>(kUsable)) == 1;
    }
    auto t3 = Clock::now();
    for (int i = 0; i < kPages; ++i) {
      ok &= EVP_DecryptInit_ex2(dec, nullptr, nullptr, iv, nullptr) == 1 &&
            EVP_DecryptUpdate(dec, scratch.data(), &n, stored.data(), static_cast<int>(kUsable)) == 1;
    }
    auto t4 = Clock::now();
    std::uint8_t digest[64];
    unsigned int len = 0;
    for (int i = 0; i < kPages; ++i) {
      ok &= EVP_DigestInit_ex2(md, EVP_sha512(), nullptr) == 1 &&
            EVP_DigestUpdate(md, stored.data(), kUsable + kIvSize + 4) == 1 && EVP_DigestFinal_ex(md, digest, &len) == 1;
    }
    auto t5 = Clock::now();
    benchmark::DoNotOptimize(digest);
    encrypt_time += t1 - t0;
    decrypt_time += t2 - t1;
    aes_enc_time += t3 - t2;
    aes_dec_time += t4 - t3;
    sha_time += t5 - t4;
  }
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  EVP_MD_CTX_free(md);
  if (!ok) {
    state.SkipWithError("crypto failed");
    return;
  }
  const double pages = static_cast<double>(state.iterations()) * kPages;
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / pages; };
  state.counters["encrypt_us"] = us(encrypt_time);
  state.counters["decrypt_us"] = us(decrypt_time);
  state.counters["aes_cbc_encrypt_us"] = us(aes_enc_time);
  state.counters["aes_cbc_decrypt_us"] = us(aes_dec_time);
  state.counters["sha512_us"] = us(sha_time);
  state.counters["encrypt_per_least"] = us(encrypt_time) / (us(aes_enc_time) + us(sha_time));
  state.counters["decrypt_per_least"] = us(decrypt_time) / (us(aes_dec_time) + us(sha_time));
}

BENCHMARK(BM_PageCrypto)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
