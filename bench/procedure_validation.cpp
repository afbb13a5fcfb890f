// `validate_procedure_document` on a document of 30,000 blocks carrying 40 pictures of 1,000,000 Base64
// characters each, against the plainest handling of the same text: nlohmann parsing it and dumping it again.
// Both are timed in the same iterations on the thread's CPU clock.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "reference_protocol/procedure/validation.hpp"
#include "smoke.hpp"
#include "support/procedure_documents.hpp"
#include "thread_clock.hpp"

namespace {

using namespace qv::reference_protocol::procedure;
using Clock = qv::bench::ThreadClock;

Document large_document() {
  Document d = procedure_docs::valid_document();
  auto& blocks = d.sections[0].blocks;
  for (int i = 0; blocks.size() < 30'000; ++i) {
    Block b = procedure_docs::block("x" + std::to_string(i), Kind::kCheck, "Vérifier le serrage du bornier " +
                                                                             std::to_string(i));
    if (i < 40) {
      b.kind = Kind::kImage;
      b.image = procedure_docs::png_asset(procedure_docs::png_bytes(750'000, static_cast<char>('a' + i % 26)));
    }
    blocks.push_back(std::move(b));
  }
  return d;
}

void BM_ValidateAgainstParseAndDump(benchmark::State& st) {
  const Document d = large_document();
  const std::string text = procedure_document_to_json(d);
  Clock::duration ours{}, theirs{};
  for (auto _ : st) {
    auto t0 = Clock::now();
    auto verdict = validate_procedure_document(d);
    auto t1 = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    std::string again = parsed.dump();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(verdict);
    benchmark::DoNotOptimize(again);
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  qv::bench::report_against_nlohmann(st, qv::bench::seconds(ours), qv::bench::seconds(theirs));
  st.counters["text_mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ValidateAgainstParseAndDump)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
