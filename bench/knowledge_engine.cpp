// The knowledge engine on a release of about 8 MiB, the most a release may weigh (5,000 entities, 9,800
// assertions and proofs, 960 resolved mentions, 10 published models):
// - reading and validating the payload (the work of every knowledge command), against a plain DOM parse of
//   the same text (the least any reader must do);
// - «Qui alimente CV12 ?» over it with the deadlines off (a clock that never moves), so the figure is the
//   cost of the preparation, the walk and the mention traces;
// - `check_project_bundle` of a publication of 256 bindings against it.
// Each reports its median time; the first also the ratio to the DOM parse measured in the same run.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "domain/clock.hpp"
#include "knowledge/graph.hpp"
#include "knowledge/project.hpp"
#include "knowledge/records_json.hpp"
#include "smoke.hpp"
#include "support/knowledge_corpus.hpp"

namespace {

namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
using Steady = std::chrono::steady_clock;

constexpr int kEntities = 5'000;
constexpr int kAssertions = 9'600;

std::string id(const char* prefix, int i) { return prefix + std::to_string(100000 + i); }

// Entities e…, one of them labelled CV12; each assertion feeds one entity from another, backed by its own
// proof that names both; every tenth proof has a resolved mention.
const kn::CorpusBundle& corpus() {
  static const kn::CorpusBundle built = [] {
    tk::CorpusBuilder b;
    for (int i = 0; i < kEntities; ++i)
      b.entity(tk::entity(id("e", i), i == 0 ? "CV12" : "Relais R" + std::to_string(i), "Poste " + std::to_string(i % 50)));
    for (int i = 0; i < kAssertions; ++i) {
      const int source = (i * 7 + 1) % kEntities;
      const int target = i % 3 == 0 ? 0 : (i * 13 + 5) % kEntities;
      auto proof = tk::page_proof(id("p", i), "Le relais R" + std::to_string(source) + " alimente le circuit R" +
                                                  std::to_string(target) + " ; " + std::string(40, 'x'));
      b.proof(proof);
      b.assertion(tk::assertion(id("a", i), id("e", source), id("e", target), i % 2 ? "feeds" : "depends_on",
                                {{id("p", i)}}));
      if (i % 10 == 0) b.resolution(tk::resolve(proof, "R" + std::to_string(source), id("e", source)));
    }
    for (int m = 0; m < 10; ++m) b.model(tk::chain_model("model-" + std::to_string(m), 20), "p100000");
    return b.build();
  }();
  return built;
}

const std::string& payload() {
  static const std::string text = qv::json::to_json(corpus());
  return text;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double ms_since(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

void BM_ReadAndValidateRelease(benchmark::State& st) {
  const std::string& text = payload();
  std::vector<double> engine, dom;
  for (auto _ : st) {
    auto t = Steady::now();
    auto bundle = kn::read_corpus_bundle(text);
    if (!bundle) {
      st.SkipWithError(("the release does not read: " + bundle.error()).c_str());
      return;
    }
    if (auto valid = kn::validate_knowledge_bundle(*bundle); !valid) {
      st.SkipWithError(("the release is refused: " + valid.error().message()).c_str());
      return;
    }
    engine.push_back(ms_since(t));
    t = Steady::now();
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
    dom.push_back(ms_since(t));
  }
  st.counters["payload_mib"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  st.counters["read_validate_ms"] = median(engine);
  st.counters["dom_parse_ms"] = median(dom);
  st.counters["engine_per_dom"] = median(dom) > 0 ? median(engine) / median(dom) : 0;
}
BENCHMARK(BM_ReadAndValidateRelease)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_QueryWhoFeedsCv12(benchmark::State& st) {
  const kn::CorpusBundle& c = corpus();
  const qv::ManualClock frozen;  // never moves: no deadline ends the work
  std::vector<double> times;
  std::size_t edges = 0;
  for (auto _ : st) {
    const auto t = Steady::now();
    auto answer = kn::query_relation_graph("Qui alimente CV12 ?", kn::ScopeFilter::library_only(), c.entities,
                                           c.assertions, c.proofs, c.mentions, frozen);
    if (!answer) {
      st.SkipWithError("no answer");
      return;
    }
    times.push_back(ms_since(t));
    edges = answer->edges.size();
  }
  st.counters["query_ms"] = median(times);
  st.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_QueryWhoFeedsCv12)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(5));

void BM_CheckProjectBundle256(benchmark::State& st) {
  const kn::CorpusBundle& c = corpus();
  kn::ProofTable table = c.proofs;
  std::vector<kn::Proof> proofs;
  for (int i = 0; i < 256; ++i) {
    proofs.push_back(tk::page_proof(id("pp", i), "Relevé de l’installation " + std::to_string(i), tk::project_scope()));
    table.emplace(proofs.back().id, proofs.back());
  }
  std::vector<kn::Binding> bindings;
  for (int i = 0; i < 256; ++i)
    bindings.push_back(tk::reviewed_binding(id("b", i), c.models[static_cast<std::size_t>(i % 10)], c, table,
                                            {id("pp", i)}));
  const kn::ProjectBundle bundle = tk::project_bundle(c, std::move(bindings), std::move(proofs));
  std::vector<double> times;
  for (auto _ : st) {
    const auto t = Steady::now();
    if (!kn::check_project_bundle(bundle, c)) {
      st.SkipWithError("the publication is refused");
      return;
    }
    times.push_back(ms_since(t));
  }
  st.counters["check_ms"] = median(times);
}
BENCHMARK(BM_CheckProjectBundle256)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
