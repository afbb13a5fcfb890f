// Maintenance sheets: the check and the stored-text writer on a 900 KB sheet, against a plain
// nlohmann dump of the same document; and `maintenance_list` over 500 sheets of 50 KB on a file
// database, against a bare SELECT of the same payloads, measured in the same run.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/maintenance/maintenance.hpp"
#include "database/schema/database.hpp"
#include "database/sql/connection.hpp"
#include "domain/json/json.hpp"
#include "protocol/maintenance.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

// A sheet of about `bytes` compact bytes: readings of short texts and numbers.
nlohmann::json sheet_of(std::size_t bytes, int n) {
  nlohmann::json releves = nlohmann::json::array();
  nlohmann::json doc = {{"typeId", "bsp"}, {"posteId", "p1"}, {"createdBy", "u1"},
                        {"createdAt", "2025-01-01T00:00:00Z"}, {"repere", "P " + std::to_string(n)},
                        {"identification", {{"marque", "Signalis"}, {"numero", n}}}};
  std::size_t size = 200;
  for (int i = 0; size < bytes; ++i) {
    nlohmann::json r = {{"point", "Point de mesure " + std::to_string(i)}, {"valeur", i * 0.25},
                        {"unite", "V"}, {"conforme", i % 3 != 0}};
    size += r.dump().size() + 1;
    releves.push_back(std::move(r));
  }
  doc["releves"] = std::move(releves);
  return doc;
}

void BM_ValidateLargeSheet(benchmark::State& st) {
  const qv::protocol::FicheMaintenance fiche{sheet_of(900'000, 1), false};
  for (auto _ : st) {
    auto m = qv::protocol::validate_fiche_maintenance(fiche);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ValidateLargeSheet)->Unit(benchmark::kMillisecond);

// The stored text of a large sheet against the plainest writer of the same document, in each iteration; both
// give the same text.
void BM_StoredTextLargeSheetAgainstPlainDump(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  const nlohmann::json sheet = sheet_of(900'000, 1);
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    std::string text = qv::json::to_text(sheet);
    const auto t1 = clock::now();
    std::string plain = sheet.dump();
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(plain);
    if (text != plain) {
      st.SkipWithError("different texts");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "stored_text", "dump");
}
BENCHMARK(BM_StoredTextLargeSheetAgainstPlainDump)->Unit(benchmark::kMillisecond);

constexpr int kSheets = 500;

void BM_ListAgainstBareSelect(benchmark::State& st) {
  qv::bench::FileProfile profile("maintenance");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = profile.db;
  qv::AppState& state = *profile.state;
  const std::string& project = profile.project;
  bool ok = profile.ok();
  {
    auto tx = db->transaction();
    ok = ok && tx.has_value();
    for (int i = 0; ok && i < kSheets; ++i) {
      const nlohmann::json sheet = sheet_of(50'000, i);
      ok = db->execute("INSERT INTO maintenance_sheets VALUES(?1,?2,'p1','bsp',?3,1,?4,'t')", "s" + std::to_string(i),
                       project, sheet["repere"].get<std::string>(), qv::json::to_text(sheet))
               .has_value();
    }
    ok = ok && tx->commit().has_value();
  }
  if (!ok) {
    st.SkipWithError("fixture");
    return;
  }
  profile.sign_in();
  using clock = std::chrono::steady_clock;
  clock::duration list_time{}, select_time{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto list = qv::commands::maintenance::maintenance_list(state, project);
    auto t1 = clock::now();
    auto rows = db->query_all<std::string>(
        "SELECT payload FROM maintenance_sheets WHERE project_id=?1 ORDER BY type_id, repere COLLATE NOCASE", project);
    auto t2 = clock::now();
    if (!list || (*list)["items"].size() != kSheets || !rows || rows->size() != kSheets) {
      st.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(rows);
    list_time += t1 - t0;
    select_time += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  const double list_ms = std::chrono::duration<double, std::milli>(list_time).count() / n;
  const double select_ms = std::chrono::duration<double, std::milli>(select_time).count() / n;
  st.counters["list_ms"] = list_ms;
  st.counters["select_ms"] = select_ms;
  st.counters["list_per_select"] = select_ms > 0 ? list_ms / select_ms : 0;
}
BENCHMARK(BM_ListAgainstBareSelect)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
