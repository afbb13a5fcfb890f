// cloud_recovery_list over 1,000 drafts of 16 KiB each, sealed under a profile key, against the same drafts
// stored as plain JSON, in the same run (the listing reads and parses every file of the folder).

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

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

constexpr int kDrafts = 1'000;
constexpr std::size_t kPayload = 16 * 1024;
const std::string kProject = "9a0e0000-0000-4000-8000-000000000001";

struct Folder {
  fs::path dir;
  qv::ProcessState process;
  std::unique_ptr<qv::AppState> state;
  qv::App app;

  explicit Folder(bool sealed) {
    dir = fs::temp_directory_path() / ("bench-drafts-" + qv::new_id());
    fs::create_directories(dir / qv::cloud::kRecoveryDraftsDir);
    if (sealed) {
      std::array<std::uint8_t, 64> record{};
      qv::random_bytes(record);
      (void)qv::database::register_profile_key(
          dir, std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record)));
    }
    auto conn = qv::database::open_database(":memory:");
    if (!conn) std::abort();
    state = std::make_unique<qv::AppState>(std::make_shared<qv::database::Connection>(std::move(*conn)), process);
    {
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
      auto written = qv::cloud::write_sealed_object(
          dir / qv::cloud::kRecoveryDraftsDir / (id + ".json"),
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), process);
      if (!written) std::abort();
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void list(benchmark::State& state, bool sealed) {
  Folder folder(sealed);
  for (auto _ : state) {
    auto drafts = qv::commands::cloud::cloud_recovery_list(folder.app, kProject, std::string("project"));
    if (!drafts) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(drafts);
  }
}

void BM_ListSealedDrafts(benchmark::State& state) { list(state, true); }
void BM_ListPlainDrafts(benchmark::State& state) { list(state, false); }
BENCHMARK(BM_ListSealedDrafts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPlainDrafts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
