// One `login` round trip through the router against one raw Argon2id hash at the same parameters,
// measured in the same run: the command should cost little beyond its hash.

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/local_users/local_users.hpp"
#include "commands/local_users/password.hpp"
#include "database/sql/connection.hpp"
#include "database/schema/database.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "router/router.hpp"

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
  if (!qv::local_users::create_admin(state, {"Alice", "Martin", "admin", password})) {
    st.SkipWithError("create_admin");
    return;
  }
  const nlohmann::json args = {{"username", "admin"}, {"password", password}};
  const auto baseline = *qv::local_users::parse_phc(qv::local_users::dummy_hash());

  using clock = std::chrono::steady_clock;
  clock::duration login_time{}, hash_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto reply = qv::router::call_blocking(app, "login", args);
    auto t1 = clock::now();
    auto raw = qv::local_users::compute_hash(baseline, password);
    auto t2 = clock::now();
    if (!reply || !raw) {
      st.SkipWithError("login or hash failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
    benchmark::DoNotOptimize(raw);
    login_time += t1 - t0;
    hash_time += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  const double login_ms = std::chrono::duration<double, std::milli>(login_time).count() / n;
  const double hash_ms = std::chrono::duration<double, std::milli>(hash_time).count() / n;
  st.counters["login_ms"] = login_ms;
  st.counters["argon2id_ms"] = hash_ms;
  st.counters["login_per_hash"] = hash_ms > 0 ? login_ms / hash_ms : 0;
  db.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LoginAgainstRawHash)->Unit(benchmark::kMillisecond)->Iterations(20);

// A sign-in with an unknown name against one with a known name and a wrong password: both spend one
// Argon2id evaluation, so the ratio stays near 1 (the known name also writes its failure counter).
void BM_UnknownNameAgainstKnownName(benchmark::State& st) {
  auto db_open = qv::database::open_database(":memory:");
  if (!db_open) {
    st.SkipWithError("database");
    return;
  }
  auto db = std::make_shared<qv::database::Connection>(std::move(*db_open));
  qv::ProcessState process;
  qv::AppState state(db, process);
  if (!qv::local_users::create_admin(state, {"Alice", "Martin", "admin", "mot de passe de mesure"})) {
    st.SkipWithError("create_admin");
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration unknown_time{}, known_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto unknown = qv::local_users::login(state, "personne", "mauvais mot de passe");
    auto t1 = clock::now();
    auto known = qv::local_users::login(state, "admin", "mauvais mot de passe");
    auto t2 = clock::now();
    benchmark::DoNotOptimize(unknown);
    benchmark::DoNotOptimize(known);
    unknown_time += t1 - t0;
    known_time += t2 - t1;
    st.PauseTiming();
    (void)db->execute("UPDATE users SET failed_attempts=0,locked_until=0");
    st.ResumeTiming();
  }
  const double unknown_ms = std::chrono::duration<double, std::milli>(unknown_time).count();
  const double known_ms = std::chrono::duration<double, std::milli>(known_time).count();
  st.counters["unknown_per_known"] = known_ms > 0 ? unknown_ms / known_ms : 0;
}
BENCHMARK(BM_UnknownNameAgainstKnownName)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
