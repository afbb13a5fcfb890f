// One `login` round trip through the router against one raw Argon2id hash at the same parameters,
// measured in the same run, on a file database as the program has it. The round trip is also taken
// apart, each piece done directly in the same run: reading the account row, verifying the password
// against the stored hash, and the transaction that resets the failure counters and writes the audit
// row (on a file database in rollback-journal mode, its commit waits for the disk). Whatever is left
// ("rest_ms") is the router, the guards and the reply.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/local_users/local_users.hpp"
#include "commands/local_users/password.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "router/router.hpp"
#include "smoke.hpp"

namespace {

void BM_LoginAgainstRawHash(benchmark::State& st) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-users-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  auto opened = qv::database::open_database(dir / "quentrovia.sqlite");
  if (!opened) {
    st.SkipWithError("database");
    return;
  }
  auto db = std::make_shared<qv::database::Connection>(std::move(*opened));
  qv::ProcessState process;
  qv::AppState state(db, process);
  qv::App app;
  app.state = &state;
  const std::string password = "mot de passe de mesure";
  if (!qv::commands::local_users::create_admin(state, {"Alice", "Martin", "admin", password})) {
    st.SkipWithError("create_admin");
    return;
  }
  const nlohmann::json args = {{"username", "admin"}, {"password", password}};
  const auto baseline = *qv::commands::local_users::parse_phc(qv::commands::local_users::dummy_hash());
  auto stored = db->query_row<std::string, std::string>("SELECT id,password_hash FROM users WHERE username='admin'");
  if (!stored) {
    st.SkipWithError("account");
    return;
  }
  const auto& [user_id, password_hash] = *stored;

  using clock = std::chrono::steady_clock;
  // Medians of each piece: the disk's sync latency varies a lot from one commit to the next.
  std::vector<double> login_ms, hash_ms, lookup_ms, verify_ms, commit_ms;
  auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : st) {
    auto t0 = clock::now();
    auto reply = qv::router::call_blocking(app, "login", args);
    auto t1 = clock::now();
    auto raw = qv::commands::local_users::compute_hash(baseline, password);
    auto t2 = clock::now();
    auto row = db->query_optional<std::string, std::string, std::int64_t, std::int64_t>(
        "SELECT id,password_hash,failed_attempts,locked_until FROM users WHERE username=?1 AND archived_at IS NULL",
        std::string("admin"));
    auto t3 = clock::now();
    const bool verified = qv::commands::local_users::verify_password(password, password_hash);
    auto t4 = clock::now();
    bool written = false;
    {
      auto tx = db->transaction();
      written = tx && db->execute("UPDATE users SET failed_attempts=0,locked_until=0 WHERE id=?1", user_id) &&
                qv::database::insert_audit_event(*db, user_id, "login", "user", user_id) && tx->commit();
    }
    auto t5 = clock::now();
    if (!reply || !raw || !row || !*row || !verified || !written) {
      st.SkipWithError("login or one of its pieces failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
    benchmark::DoNotOptimize(raw);
    login_ms.push_back(ms(t1 - t0));
    hash_ms.push_back(ms(t2 - t1));
    lookup_ms.push_back(ms(t3 - t2));
    verify_ms.push_back(ms(t4 - t3));
    commit_ms.push_back(ms(t5 - t4));
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double login = median(login_ms), hash = median(hash_ms);
  st.counters["login_ms"] = login;
  st.counters["argon2id_ms"] = hash;
  st.counters["login_per_hash"] = hash > 0 ? login / hash : 0;
  st.counters["lookup_ms"] = median(lookup_ms);
  st.counters["verify_ms"] = median(verify_ms);
  st.counters["commit_ms"] = median(commit_ms);
  st.counters["rest_ms"] = login - median(lookup_ms) - median(verify_ms) - median(commit_ms);
  db.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LoginAgainstRawHash)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(30))->UseRealTime();

// A sign-in with an unknown name against one with a known name and a wrong password: both spend one
// Argon2id evaluation, and both answer no sooner than the refused sign-in floor, so the ratio stays at 1.
// On a file database as the program has it: the known name also commits its failure counter, and that
// commit waits for the disk (in memory it costs nothing, which would hide a difference an observer could
// time); the floor covers it.
void BM_UnknownNameAgainstKnownName(benchmark::State& st) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-names-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  auto db_open = qv::database::open_database(dir / "quentrovia.sqlite");
  if (!db_open) {
    st.SkipWithError("database");
    return;
  }
  auto db = std::make_shared<qv::database::Connection>(std::move(*db_open));
  qv::ProcessState process;
  qv::AppState state(db, process);
  if (!qv::commands::local_users::create_admin(state, {"Alice", "Martin", "admin", "mot de passe de mesure"})) {
    st.SkipWithError("create_admin");
    return;
  }
  using clock = std::chrono::steady_clock;
  // Medians: one slow disk sync would otherwise weigh on one side only.
  std::vector<double> unknown_ms, known_ms;
  auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : st) {
    auto t0 = clock::now();
    auto unknown = qv::commands::local_users::login(state, "personne", "mauvais mot de passe");
    auto t1 = clock::now();
    auto known = qv::commands::local_users::login(state, "admin", "mauvais mot de passe");
    auto t2 = clock::now();
    benchmark::DoNotOptimize(unknown);
    benchmark::DoNotOptimize(known);
    unknown_ms.push_back(ms(t1 - t0));
    known_ms.push_back(ms(t2 - t1));
    st.PauseTiming();
    (void)db->execute("UPDATE users SET failed_attempts=0,locked_until=0");
    st.ResumeTiming();
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double unknown = median(unknown_ms), known = median(known_ms);
  st.counters["unknown_ms"] = unknown;
  st.counters["known_ms"] = known;
  st.counters["unknown_per_known"] = known > 0 ? unknown / known : 0;
  db.reset();
}
BENCHMARK(BM_UnknownNameAgainstKnownName)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(20));

}  // namespace

BENCHMARK_MAIN();
