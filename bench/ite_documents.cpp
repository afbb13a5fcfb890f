// ITE outputs, each pair in the same iterations: the project workbook of 100 zones against 100 one-sheet
// workbooks; the maintenance PDF of 50 zones in one document against 50 separate documents; a preview answered
// from the cache against the same preview rendered.

#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/documents/documents.hpp"
#include "ite/maintenance/workbook.hpp"
#include "ite/maintenance_pdf/render.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/document.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using qv::protocol::ite::Calculation;
using qv::protocol::ite::IteInputs;

// Builds synthetic ITE zones and times pairs of ways to output them. The inputs go through the
// calculation once, before the loops, so the timings cover output alone. Each loop takes three
// clock readings around its two variants, checks the results after the last one, and hands both
// durations to SideBySide, which reports them under two names. Zones differ only in the number in
// their name, so their calculations work on otherwise equal inputs.
IteInputs zone(int n) {
  return {{"line", "Ligne 1"},          {"post", "Poste A"},          {"zone", "Voie " + std::to_string(n)},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},        {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},   {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "12 Ω"},             {"projectNumber", "N-1"}};
}

// Numbering starts at 1: zones(3) gives "Voie 1" to "Voie 3", each paired with its calculation.
std::vector<std::pair<IteInputs, Calculation>> zones(int count) {
  std::vector<std::pair<IteInputs, Calculation>> out;
  for (int i = 1; i <= count; ++i) {
    IteInputs in = zone(i);
    out.emplace_back(in, *qv::protocol::ite::compute_ite_calculation(in));
  }
  return out;
}

// The PDF renderer takes the pair with the calculation first, the workbook builder with the inputs
// first; this swaps them.
std::vector<std::pair<Calculation, IteInputs>> records(int count) {
  std::vector<std::pair<Calculation, IteInputs>> out;
  for (auto& [in, calc] : zones(count)) out.emplace_back(calc, in);
  return out;
}

using Timer = qv::bench::SideBySide::clock;

void BM_ProjectWorkbookAgainstOneSheetWorkbooks(benchmark::State& st) {
  const auto z = zones(qv::bench::sized(100, 3));
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = Timer::now();
    auto bytes = qv::ite::build_ite_project_workbook(z);
    const auto t1 = Timer::now();
    // The plainest form of the same work: one workbook per zone, nothing merged.
    bool each = true;
    // A failure clears `each` without ending the loop, so the remaining sheets are still written.
    for (const auto& [in, calc] : z) {
      auto one = qv::ite::write_maintenance_sheet_xml(in, calc, nullptr);
      each = each && one.has_value();
      // Keeps the compiler from discarding a result that nothing else reads.
      benchmark::DoNotOptimize(one);
    }
    const auto t2 = Timer::now();
    if (!bytes || !each) {
      st.SkipWithError("workbook failed");
      break;
    }
    benchmark::DoNotOptimize(bytes);
    // The order of the durations must match the order of the names given to `report` after the
    // loop.
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "project_workbook", "one_sheet_workbooks");
}
BENCHMARK(BM_ProjectWorkbookAgainstOneSheetWorkbooks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(10));

void BM_ZonesInOneDocumentAgainstSeparateDocuments(benchmark::State& st) {
  const auto r = records(qv::bench::sized(50, 2));
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = Timer::now();
    auto pdf = qv::ite::render_maintenance_pdf_for_sheets(r);
    const auto t1 = Timer::now();
    bool each = true;
    for (const auto& one : r) {
      // The same renderer with a list of one, so the two sides differ only in how the zones are
      // grouped into documents.
      auto single = qv::ite::render_maintenance_pdf_for_sheets({one});
      each = each && single.has_value();
      benchmark::DoNotOptimize(single);
    }
    const auto t2 = Timer::now();
    if (!pdf || !each) {
      st.SkipWithError("render failed");
      break;
    }
    benchmark::DoNotOptimize(pdf);
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "one_document", "separate_documents");
}
BENCHMARK(BM_ZonesInOneDocumentAgainstSeparateDocuments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(5));

qv::protocol::ite::IteDocumentData document() {
  // A copy, not a reference: the vector is a temporary that dies at the end of this statement, and
  // `auto&` would leave both names dangling.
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

void BM_PreviewFromTheCacheAgainstRendered(benchmark::State& st) {
  const auto d = document();
  qv::bench::SideBySide times;
  for (auto _ : st) {
    // Emptied in each iteration; otherwise from the second one on the first call would also be
    // answered from the cache and the check below would stop the run.
    qv::commands::documents::clear_document_render_cache();
    const auto t0 = Timer::now();
    auto rendered = qv::commands::documents::render_ite_document(d, "account");
    const auto t1 = Timer::now();
    // Same document and same second argument as the first call, so this one can be answered from
    // what that call stored.
    auto cached = qv::commands::documents::render_ite_document(d, "account");
    const auto t2 = Timer::now();
    // Both flags are checked, so a cache that never hits, or was not emptied, ends the run and
    // does not pass as a timing.
    if (!rendered || rendered->cached || !cached || !cached->cached) {
      st.SkipWithError("the preview is not rendered, then answered from the cache");
      break;
    }
    benchmark::DoNotOptimize(cached);
    // The arguments run against the order of the calls: the cached answer comes second in time but
    // first in the report. With 30 ms to render and 1 ms from the cache, this adds (1, 30).
    times.add(t2 - t1, t1 - t0);
  }
  times.report(st, "cached", "rendered");
}
BENCHMARK(BM_PreviewFromTheCacheAgainstRendered)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(50));

}  // namespace

BENCHMARK_MAIN();
