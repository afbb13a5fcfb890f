// cloud_recovery_list over 1,000 drafts of 16 KiB each, sealed under a profile key, against the same drafts
// stored as plain JSON, in the same run (the listing reads and parses every file of the folder).

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "side_by_side.hpp"
#include "smoke.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/recovery/draft.hpp"
#include "commands/cloud/recovery.hpp"
#include "cloud/sealed_object.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"

namespace {

namespace fs = std::filesystem;

const int kDrafts = qv::bench::sized(1'000, 20);
constexpr std::size_t kPayload = 16 * 1024;
// The project is written into each draft and passed to each listing, so the two must stay equal.
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";

// A data folder filled with drafts and an app that reads it. `state` is built from `process` and
// `app` points to `state`, so their declaration order matters: members are destroyed in reverse,
// and each goes before what it was built on.
struct Folder {
  fs::path dir;
  qv::ProcessState process;
  std::unique_ptr<qv::AppState> state;
  qv::App app;

  explicit Folder(bool sealed) {
    // The new id gives the sealed and the plain folder separate directories.
    dir = fs::temp_directory_path() / ("bench-drafts-" + qv::new_id());
    fs::create_directories(dir / qv::cloud::kRecoveryDraftsDir);
    if (sealed) {
      // The key is random and registered for this folder before any draft is written, since the
      // drafts below have to be sealed under it. The plain folder registers none.
      std::array<std::uint8_t, 64> record{};
      qv::random_bytes(record);
      (void)qv::database::register_profile_key(
          dir, std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record)));
    }
    // The drafts are files, so an in-memory database keeps its own disk work out of the listing
    // time.
    auto conn = qv::database::open_database(":memory:");
    if (!conn) std::abort();
    state = std::make_unique<qv::AppState>(std::make_shared<qv::database::Connection>(std::move(*conn)), process);
    {
      // The enclosing block releases the store lock before the drafts are written and the listings
      // run.
      auto store = state->store.lock();
      (*store)->start_session(qv::SessionUser{"u1", "Léa", "Petit", "lpetit", qv::Role::Technician, {}});
    }
    app.state = state.get();
    app.data_dir = dir;
    for (int i = 0; i < kDrafts; ++i) {
      const std::string id = qv::new_id();
      qv::cloud::Draft d{id, kProject, "project", std::nullopt, std::nullopt, 1,
                         {{"projectId", kProject}, {"payload", std::string(kPayload, 'x')}},
                         "2026-01-01T00:00:00+00:00"};
      const std::string text = qv::cloud::write_draft(d);
      // Both folders write through the same call; only the registered key makes the difference.
      // The span points into `text`, which has to live until the call returns.
      auto written = qv::cloud::write_sealed_object(
          dir / qv::cloud::kRecoveryDraftsDir / (id + ".json"),
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), process);
      if (!written) std::abort();
    }
  }
  ~Folder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Each iteration lists the sealed drafts, then the same drafts stored plainly.
void BM_ListSealedDraftsAgainstPlain(benchmark::State& state) {
  using clock = qv::bench::SideBySide::clock;
  // Both folders are filled once, before the loop, so writing the drafts is not timed.
  Folder sealed(true);
  Folder plain(false);
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto ours = qv::commands::cloud::cloud_recovery_list(sealed.app, kProject, std::string("project"));
    const auto t1 = clock::now();
    auto theirs = qv::commands::cloud::cloud_recovery_list(plain.app, kProject, std::string("project"));
    const auto t2 = clock::now();
    // Equal sizes are required so that a side that listed fewer drafts is not reported as faster.
    if (!ours || !theirs || ours->size() != theirs->size()) {
      state.SkipWithError("listing failed");
      return;
    }
    benchmark::DoNotOptimize(ours);
    benchmark::DoNotOptimize(theirs);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "sealed", "plain");
}
BENCHMARK(BM_ListSealedDraftsAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(10));

}  // namespace

BENCHMARK_MAIN();
