// The procedure library's local search over 50 cached documents of 2,000 blocks each, on a file database,
// against the plainest scan of the same documents (nlohmann parsing each stored text and looking for the
// terms in every block text), timed in the same run.

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "domain/encoding.hpp"
#include "file_profile.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "support/procedure_documents.hpp"

namespace {

namespace proc = qv::reference_protocol::procedure;
namespace cache = qv::database::procedure_cache;

proc::Document document_of(int n) {
  proc::Document d = procedure_docs::valid_document("proc-" + std::to_string(n), "rev-" + std::to_string(n));
  auto& blocks = d.sections[0].blocks;
  for (int i = 0; blocks.size() < 2'000; ++i)
    blocks.push_back(procedure_docs::block("x" + std::to_string(i), proc::Kind::kCheck,
                                           "Contrôler le relais de voie " + std::to_string(i) + " et son bornier"));
  return d;
}

void BM_SearchAgainstParseAndScan(benchmark::State& st) {
  qv::bench::FileProfile profile("procedure-search");
  if (!profile.db) {
    st.SkipWithError("database");
    return;
  }
  auto& db = *profile.db;
  nlohmann::json items = nlohmann::json::array();
  const std::string picture = procedure_docs::png_bytes();
  proc::FetchedImages images{{qv::sha256_hex(picture), picture}};
  for (int n = 0; n < 50; ++n) {
    const proc::Document d = document_of(n);
    const std::string envelope = "env-" + std::to_string(n);
    items.push_back({{"id", d.revision_id}, {"state", "published"}, {"sha256", qv::sha256_hex(envelope)},
                     {"document", proc::procedure_metadata_json(d)}});
    bool ok = cache::store_procedure_catalog_envelope(db, {{"checkedAt", "2026-05-28T10:00:00Z"}, {"items", items}})
                  .has_value() &&
              cache::install_procedure_package(db, d.revision_id, envelope, d, images).has_value();
    if (!ok) {
      st.SkipWithError("fixture");
      return;
    }
  }
  profile.sign_in();
  using clock = std::chrono::steady_clock;
  clock::duration ours{}, plain{};
  for (auto _ : st) {
    auto t0 = clock::now();
    auto hits = qv::commands::procedure::procedure_search(*profile.state, "relais bornier");
    auto t1 = clock::now();
    std::size_t found = 0;
    auto rows = db.query_all<std::string>("SELECT document FROM procedure_document_cache");
    for (const auto& text : *rows) {
      auto doc = nlohmann::json::parse(text);
      for (const auto& s : doc["sections"])
        for (const auto& b : s["blocks"]) found += b["text"].get<std::string>().find("relais") != std::string::npos;
    }
    auto t2 = clock::now();
    if (!hits) {
      st.SkipWithError("search failed");
      break;
    }
    benchmark::DoNotOptimize(found);
    ours += t1 - t0;
    plain += t2 - t1;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["search_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  st.counters["parse_scan_ms"] = std::chrono::duration<double, std::milli>(plain).count() / n;
}
BENCHMARK(BM_SearchAgainstParseAndScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
