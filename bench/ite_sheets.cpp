// ITE sheets: the adjustment calculation with the descriptor parsed at every call against parsed once,
// and `list_ite_sheets` over 1,000 sheets on a file database against a bare SELECT of the same rows,
// measured in the same run.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/ite/ite.hpp"
#include "domain/json/json.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/descriptor.hpp"
#include "file_profile.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using qv::protocol::ite::IteInputs;

IteInputs example() {
  return {{"line", "Ligne 1"},        {"post", "Poste A"},        {"zone", "CdV 12"},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},      {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},  {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "Fait"}};
}

// Each iteration computes with the descriptor parsed once (the command's way), then parsing it for the call;
// both give the same result.
void BM_CalculationWithTheDescriptorParsedOnceAgainstEachCall(benchmark::State& st) {
  using clock = qv::bench::SideBySide::clock;
  const IteInputs inputs = example();
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = clock::now();
    auto once = qv::protocol::ite::compute_ite_calculation(inputs);
    const auto t1 = clock::now();
    const nlohmann::json descriptor =
        qv::protocol::ite::parse_workbook_descriptor(qv::protocol::ite::workbook_descriptor_text());
    auto each = qv::protocol::ite::compute_ite_calculation(inputs, &descriptor);
    const auto t2 = clock::now();
    if (!once || !each) {
      st.SkipWithError("calculation failed");
      return;
    }
    benchmark::DoNotOptimize(once);
    benchmark::DoNotOptimize(each);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "parsed_once", "parsed_each_call");
}
BENCHMARK(BM_CalculationWithTheDescriptorParsedOnceAgainstEachCall)->Unit(benchmark::kMicrosecond);

constexpr int kSheets = 1000;

void BM_ListAgainstBareSelect(benchmark::State& st) {
  qv::bench::FileProfile profile("ite-sheets");
  auto& db = profile.db;
  bool ok = profile.ok();
  IteInputs inputs = example();
  inputs["projectId"] = profile.project;
  const std::string inputs_text = *qv::protocol::ite::inputs_to_json(inputs);
  const std::string result_text =
      *qv::protocol::ite::calculation_to_json(*qv::protocol::ite::compute_ite_calculation(inputs));
  if (ok) {
    auto tx = db->transaction();
    ok = tx.has_value();
    for (int i = 0; ok && i < kSheets; ++i) {
      ok = db->execute("INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,"
                       "updated_at,project_id) VALUES(?1,?2,?3,?4,1,?5,?5,'t',?6,?7)",
                       "sheet-" + std::to_string(i), "Zone " + std::to_string(i), inputs_text, result_text,
                       profile.user, "2026-01-01T00:00:" + std::to_string(10 + i % 50) + "+00:00", profile.project)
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
    auto list = qv::commands::ite::list_ite_sheets(*profile.state, profile.project);
    auto t1 = clock::now();
    auto rows = db->query_all<std::string, std::string, std::int64_t, std::string, std::optional<std::string>>(
        "SELECT id,title,revision,updated_at,completed_at FROM ite_sheets WHERE project_id IS ?1 AND deleted_at IS NULL "
        "ORDER BY updated_at DESC,id LIMIT 1000",
        profile.project);
    auto t2 = clock::now();
    if (!list || list->size() != kSheets || !rows || rows->size() != kSheets) {
      st.SkipWithError("listing failed");
      break;
    }
    std::string reply = qv::json::to_json(*list);
    benchmark::DoNotOptimize(reply);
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
