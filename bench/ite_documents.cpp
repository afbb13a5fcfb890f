// ITE outputs: the project workbook of 100 zones against 100 one-sheet workbooks; the maintenance PDF of one
// sheet, and of 50 zones in one document against 50 separate documents; a preview answered from the cache
// against one rendered — each pair measured in the same run.

#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/documents/documents.hpp"
#include "ite/maintenance/workbook.hpp"
#include "ite/maintenance_pdf/render.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/document.hpp"

namespace {

using qv::protocol::ite::Calculation;
using qv::protocol::ite::IteInputs;

IteInputs zone(int n) {
  return {{"line", "Ligne 1"},          {"post", "Poste A"},          {"zone", "Voie " + std::to_string(n)},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},        {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},   {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "12 Ω"},             {"projectNumber", "N-1"}};
}

std::vector<std::pair<IteInputs, Calculation>> zones(int count) {
  std::vector<std::pair<IteInputs, Calculation>> out;
  for (int i = 1; i <= count; ++i) {
    IteInputs in = zone(i);
    out.emplace_back(in, *qv::protocol::ite::compute_ite_calculation(in));
  }
  return out;
}

void BM_ProjectWorkbook100Zones(benchmark::State& st) {
  const auto z = zones(100);
  for (auto _ : st) {
    auto bytes = qv::ite::build_ite_project_workbook(z);
    if (!bytes) st.SkipWithError("workbook failed");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ProjectWorkbook100Zones)->Unit(benchmark::kMillisecond);

// The plainest form of the same work: one workbook per zone, nothing merged.
void BM_OneSheetWorkbooks100Zones(benchmark::State& st) {
  const auto z = zones(100);
  for (auto _ : st) {
    for (const auto& [in, calc] : z) {
      auto bytes = qv::ite::write_maintenance_sheet_xml(in, calc, nullptr);
      benchmark::DoNotOptimize(bytes);
    }
  }
}
BENCHMARK(BM_OneSheetWorkbooks100Zones)->Unit(benchmark::kMillisecond);

std::vector<std::pair<Calculation, IteInputs>> records(int count) {
  std::vector<std::pair<Calculation, IteInputs>> out;
  for (auto& [in, calc] : zones(count)) out.emplace_back(calc, in);
  return out;
}

void BM_RenderOneSheet(benchmark::State& st) {
  const auto r = records(1);
  for (auto _ : st) {
    auto pdf = qv::ite::render_maintenance_pdf_for_sheets(r);
    if (!pdf) st.SkipWithError("render failed");
    benchmark::DoNotOptimize(pdf);
  }
}
BENCHMARK(BM_RenderOneSheet)->Unit(benchmark::kMillisecond);

void BM_RenderFiftyZonesInOneDocument(benchmark::State& st) {
  const auto r = records(50);
  for (auto _ : st) {
    auto pdf = qv::ite::render_maintenance_pdf_for_sheets(r);
    if (!pdf) st.SkipWithError("render failed");
    benchmark::DoNotOptimize(pdf);
  }
}
BENCHMARK(BM_RenderFiftyZonesInOneDocument)->Unit(benchmark::kMillisecond);

void BM_RenderFiftyZonesSeparately(benchmark::State& st) {
  const auto r = records(50);
  for (auto _ : st) {
    for (const auto& one : r) {
      auto pdf = qv::ite::render_maintenance_pdf_for_sheets({one});
      benchmark::DoNotOptimize(pdf);
    }
  }
}
BENCHMARK(BM_RenderFiftyZonesSeparately)->Unit(benchmark::kMillisecond);

qv::protocol::ite::IteDocumentData document() {
  auto [in, calc] = zones(1).front();
  qv::protocol::ite::IteDocumentData d;
  d.sheet_id = "11111111-1111-4111-8111-111111111111";
  d.inputs = in;
  d.calculation = calc;
  d.template_id = std::string(qv::protocol::ite::kTemplateId);
  d.template_version = std::string(qv::protocol::ite::kTemplateVersion);
  d.locale = std::string(qv::protocol::ite::kDocumentLocale);
  return d;
}

void BM_PreviewFromTheCache(benchmark::State& st) {
  const auto d = document();
  qv::commands::documents::clear_preview_cache();
  (void)qv::commands::documents::render_ite_document(d, "account");
  for (auto _ : st) {
    auto reply = qv::commands::documents::render_ite_document(d, "account");
    if (!reply || !reply->cached) st.SkipWithError("not from the cache");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_PreviewFromTheCache)->Unit(benchmark::kMicrosecond);

void BM_PreviewRendered(benchmark::State& st) {
  const auto d = document();
  for (auto _ : st) {
    qv::commands::documents::clear_preview_cache();
    auto reply = qv::commands::documents::render_ite_document(d, "account");
    if (!reply || reply->cached) st.SkipWithError("not rendered");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_PreviewRendered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
