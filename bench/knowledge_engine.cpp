// The knowledge engine on a release of about 8 MiB, the most a release may weigh (5,000 entities, 9,800
// assertions and proofs, 960 resolved mentions, 10 published models):
// - reading and validating the payload (the work of every knowledge command), against a plain DOM parse of
//   the same text (the least any reader must do);
// - «Qui alimente CV12 ?» over it with the deadlines off (a clock that never moves), so the figure is the
//   cost of the preparation, the walk and the mention traces, against the same answer worked out by a plain
//   breadth-first walk: each assertion admitted and its proofs collected at most once, the neighbours found
//   through one multimap;
// - `check_project_bundle` of a publication of 256 bindings against it, against the same rules checked in a
//   plain loop over the bindings, the fingerprints of each model worked out once per model and the proofs
//   looked up in the publication's table then the release's, not in a merged copy.
// Both sides of the last two apply the knowledge library's record rules and fingerprints (admission, proof
// and resolution checks, the release's check, the text tokens): they are the byte-exact rules every reader
// of a release applies, so the plain side is the orchestration written plainly around them. Each pair is
// timed in the same iterations and must give the same answer (the same edges, entities, limitation, plan and
// traces; the same verdict).

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "domain/clock.hpp"
#include "knowledge/graph.hpp"
#include "knowledge/project.hpp"
#include "knowledge/records_json.hpp"
#include "knowledge/text_rules.hpp"
#include "side_by_side.hpp"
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

// ---- The plain sides ----

bool within(const std::set<std::string>& part, const std::set<std::string>& whole) {
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

bool holds_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return text.find(p) != text.npos; });
}

// The question answered by a plain breadth-first walk: each assertion admitted at most once, its proofs
// collected once, the neighbours of a node found through one multimap built as the relation kinds are chosen.
std::optional<kn::GraphAnswer> plain_query(std::string_view question, const kn::ScopeFilter& filter,
                                           const kn::CorpusBundle& c) {
  if (question.size() > 8000 || c.mentions.size() > 10'000 || c.entities.size() > 10'000 ||
      c.assertions.size() > 20'000 || c.proofs.size() > 100'000)
    return std::nullopt;
  const auto terms = kn::tokenize_search_text(question);
  const auto words = kn::word_set(question);
  auto visible = [&](const std::string& id) -> const kn::Entity* {
    auto e = c.entities.find(id);
    return e != c.entities.end() && kn::scope_allowed(filter, e->second.scope) ? &e->second : nullptr;
  };
  struct Named {
    const kn::Resolution* resolution;
    const kn::Entity* entity;
    std::set<std::string> terms;
  };
  std::vector<Named> resolved;
  std::set<std::string> resolved_ids;
  for (const auto& r : c.mentions) {
    auto literal = kn::tokenize_search_text(r.mention.literal);
    if (literal.empty() || !within(literal, terms)) continue;
    if (const kn::Entity* e = kn::is_valid_resolution(r, filter, c.entities, c.proofs)) {
      resolved.push_back({&r, e, std::move(literal)});
      resolved_ids.insert(e->id);
    }
  }
  std::vector<std::pair<const kn::Entity*, std::set<std::string>>> named, chosen;
  for (const auto& [id, e] : c.entities) {
    if (!kn::scope_allowed(filter, e.scope)) continue;
    auto label = kn::tokenize_search_text(e.label);
    if ((!label.empty() && within(label, terms)) || resolved_ids.contains(id)) named.emplace_back(&e, std::move(label));
  }
  for (const auto& n : named) {
    const auto installation = kn::word_set(n.first->installation);
    if (!installation.empty() && within(installation, words)) chosen.push_back(n);
  }
  if (chosen.empty()) chosen = named;
  std::set<std::string> installations, chosen_ids;
  std::map<std::set<std::string>, std::set<std::string>> namings;
  for (const auto& [e, label] : chosen) {
    installations.insert(e->installation);
    namings[label].insert(e->id);
    chosen_ids.insert(e->id);
  }
  for (const auto& r : resolved)
    if (chosen_ids.contains(r.entity->id)) namings[r.terms].insert(r.entity->id);
  bool ambiguous = chosen.size() > 20 || installations.size() >= 2;
  for (const auto& [label, ids] : namings) ambiguous = ambiguous || ids.size() >= 2;
  if (ambiguous) {
    kn::GraphAnswer answer;
    for (std::size_t i = 0; i < chosen.size() && i < 20; ++i) answer.entities.push_back(*chosen[i].first);
    answer.limitation = std::string(kn::kLimitAmbiguousMark);
    return answer;
  }

  const std::string lowered = kn::to_lower(question);
  const bool up = holds_any(lowered, {"en amont", "qui alimente", "par quoi", "d’où", "d'où", "dépend de", "depend de"});
  const bool down = holds_any(lowered, {"en aval", "impact", "effet", "conséquence", "alimente quoi"});
  const auto direction = up && !down ? kn::Direction::kIncoming : down && !up ? kn::Direction::kOutgoing : kn::Direction::kBoth;
  const bool feeding = holds_any(lowered, {"alimente", "alimentation"});

  // Admission and proofs of an assertion, worked out once.
  std::map<std::string_view, std::optional<std::vector<kn::Proof>>> justified;
  auto justification = [&](const kn::Assertion& a) -> const std::optional<std::vector<kn::Proof>>& {
    auto [it, fresh] = justified.try_emplace(a.id);
    if (fresh && kn::scope_allowed(filter, a.scope) && kn::admit_assertion(a, c.proofs))
      for (const auto& set : a.proof_sets)
        if (!set.empty() && (it->second = kn::collect_proof_set(set, c.proofs, filter))) break;
    return it->second;
  };
  kn::GraphPlan plan;
  std::uint64_t budget = kn::kProofBudget;
  bool prepared = true;
  std::vector<const kn::Assertion*> usable;
  for (const auto& [id, a] : c.assertions) {
    if (direction != kn::Direction::kBoth &&
        (feeding ? a.relation != "feeds" : a.relation != "depends_on" && a.relation != "protects" && a.relation != "feeds"))
      continue;
    if (!kn::scope_allowed(filter, a.scope) || !visible(a.source) || !visible(a.target)) continue;
    const std::uint64_t cost = kn::assertion_proof_cost(a, c.proofs);
    if (cost > budget) {
      prepared = false;
      break;
    }
    budget -= cost;
    if (!plan.relations.contains(a.relation) && justification(a)) plan.relations.insert(a.relation);
  }
  plan.budget = kn::Budget{80, 120, direction == kn::Direction::kBoth ? 8u : 32u};
  plan.direction = direction;

  // The walk, from the named entities.
  std::multimap<std::string_view, std::pair<const kn::Assertion*, std::string_view>> next;
  for (const auto& [id, a] : c.assertions) {
    if (!plan.relations.contains(a.relation) || !visible(a.source) || !visible(a.target) ||
        !kn::scope_allowed(filter, a.scope))
      continue;
    std::string_view from = a.source, to = a.target;
    if (a.relation == "depends_on") std::swap(from, to);
    if (direction != kn::Direction::kIncoming) next.emplace(from, std::pair{&a, to});
    if (direction != kn::Direction::kOutgoing) next.emplace(to, std::pair{&a, from});
  }
  kn::GraphAnswer answer;
  std::set<std::string_view> seen, taken;
  std::deque<std::pair<std::string_view, std::uint64_t>> queue;
  for (const auto& [e, label] : chosen)
    if (seen.insert(e->id).second) queue.emplace_back(e->id, 0);
  if (seen.size() > plan.budget.nodes) return std::nullopt;
  bool complete = true, stop = false;
  std::uint64_t proofs_left = kn::kProofBudget, size_total = 0;
  while (!queue.empty() && !stop) {
    const auto [node, depth] = queue.front();
    queue.pop_front();
    for (auto [it, end] = next.equal_range(node); it != end; ++it) {
      const kn::Assertion& a = *it->second.first;
      const std::string_view neighbour = it->second.second;
      if (taken.contains(a.id)) continue;
      const std::uint64_t cost = kn::assertion_proof_cost(a, c.proofs);
      if (cost > proofs_left) {
        complete = false;
        stop = true;
        break;
      }
      proofs_left -= cost;
      const auto& proofs = justification(a);
      if (!proofs) continue;
      std::uint64_t size = 0;
      for (const kn::Proof& p : *proofs) size += 1024 + p.text.size();
      if (size_total + size > kn::kGraphAnswerSizeBudget || depth >= plan.budget.depth ||
          answer.edges.size() >= plan.budget.edges || (!seen.contains(neighbour) && seen.size() >= plan.budget.nodes)) {
        complete = false;
        continue;
      }
      taken.insert(a.id);
      answer.edges.push_back(kn::GraphEdge{a.id, a.source, a.target, a.relation, a.conditions, *proofs});
      size_total += size;
      if (seen.insert(neighbour).second) queue.emplace_back(neighbour, depth + 1);
    }
  }
  for (std::string_view id : seen) answer.entities.push_back(c.entities.find(std::string(id))->second);
  answer.complete = !seen.empty() && complete && prepared;
  if (!answer.complete) answer.limitation = std::string(prepared ? kn::kLimitPartialCoverage : kn::kLimitPartialPreparation);
  answer.plan = std::move(plan);
  for (const auto& r : resolved) {
    if (!chosen_ids.contains(r.entity->id)) continue;
    if (answer.resolutions.size() == 100) {
      answer.limitation = std::string(kn::kLimitTraces);
      answer.complete = false;
      break;
    }
    answer.resolutions.push_back(*r.resolution);
  }
  return answer;
}

// The publication checked plainly: the release's own check, the header, then each binding against its
// model, the model's fingerprints worked out once per model, the proofs looked up in the publication's
// table, then the release's.
bool plain_check(const kn::ProjectBundle& bundle, const kn::CorpusBundle& corpus) {
  if (!kn::validate_knowledge_bundle(corpus)) return false;
  auto sized = [](std::string_view s) { return !s.empty() && s.size() <= kn::kIdMaxBytes; };
  if (bundle.kind != "quentrovia-project-knowledge" || bundle.schema != 1 || bundle.version == 0 ||
      bundle.reference_version != corpus.version || bundle.corpus_version != corpus.corpus_version ||
      bundle.issued_at < corpus.issued_at || bundle.issued_at >= bundle.expires_at ||
      static_cast<std::uint64_t>(bundle.expires_at) - static_cast<std::uint64_t>(bundle.issued_at) > 2'592'000 ||
      bundle.expires_at > corpus.expires_at || bundle.bindings.size() > 256 || bundle.proofs.size() > 4096 ||
      bundle.scope.library || !sized(bundle.scope.organization) || !sized(bundle.scope.project))
    return false;
  for (const auto& [key, proof] : bundle.proofs)
    if (!kn::is_valid_proof(proof) || key != proof.id || !(proof.scope == bundle.scope) ||
        corpus.proofs.contains(proof.id))
      return false;
  auto proof_of = [&](const std::string& id) -> const kn::Proof* {
    auto p = bundle.proofs.find(id);
    if (p != bundle.proofs.end()) return &p->second;
    p = corpus.proofs.find(id);
    return p != corpus.proofs.end() ? &p->second : nullptr;
  };
  const auto filter = kn::ScopeFilter::library_and_project(bundle.scope.organization, bundle.scope.project);
  struct Prints {
    std::string model;
    std::optional<std::string> reference;
  };
  std::map<const kn::Model*, Prints> prints;
  std::set<std::string> used;
  for (const auto& [key, b] : bundle.bindings) {
    const kn::Model* model = nullptr;
    for (const kn::Model& m : corpus.models)
      if (m.id == b.model_id) {
        model = &m;
        break;
      }
    if (!model || key != b.id || !(b.scope == bundle.scope) || !b.reviewed_at || *b.reviewed_at > bundle.issued_at)
      return false;
    auto [print, fresh] = prints.try_emplace(model);
    if (fresh) {
      print->second.model = kn::model_fingerprint(*model);
      // The release's proofs alone: a proof of the publication is never a library proof.
      print->second.reference = kn::reference_fingerprint(*model, corpus.assertions, corpus.proofs, filter);
    }
    if (!kn::validate_binding(b) || !kn::scope_allowed(filter, b.scope) || !kn::scope_allowed(filter, model->scope) ||
        !model->scope.library || print->second.model != b.model_fingerprint || !print->second.reference ||
        *print->second.reference != b.reference_fingerprint || model->configuration != b.configuration ||
        b.status != kn::ReviewStatus::kValidated || b.reviewed_content != kn::binding_fingerprint(b) || !b.actor ||
        b.actor->empty() || b.actor->size() > 200 || *b.reviewed_at < 0)
      return false;
    std::set<std::string> ids(b.proof_ids.begin(), b.proof_ids.end());
    for (const auto& o : b.observations) {
      if (o.observed_at > *b.reviewed_at || !model->facts.contains(o.fact)) return false;
      ids.insert(o.proof_id);
    }
    if (b.reviewed_proofs.size() != ids.size()) return false;
    for (const auto& id : ids) {
      const kn::Proof* proof = proof_of(id);
      auto reviewed = b.reviewed_proofs.find(id);
      if (!proof || !(proof->scope == b.scope) || !kn::is_valid_proof(*proof) ||
          (proof->record && proof->record->archived_at > *b.reviewed_at) || reviewed == b.reviewed_proofs.end() ||
          reviewed->second != kn::proof_fingerprint(*proof))
        return false;
    }
    used.merge(ids);
  }
  return used.size() == bundle.proofs.size();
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
  const auto filter = kn::ScopeFilter::library_only();
  qv::bench::SideBySide times;
  std::size_t edges = 0;
  for (auto _ : st) {
    const auto t0 = Steady::now();
    auto answer = kn::query_relation_graph("Qui alimente CV12 ?", filter, c.entities, c.assertions, c.proofs,
                                           c.mentions, frozen);
    const auto t1 = Steady::now();
    auto plain = plain_query("Qui alimente CV12 ?", filter, c);
    const auto t2 = Steady::now();
    if (!answer || !plain) {
      st.SkipWithError("no answer");
      return;
    }
    if (answer->edges != plain->edges || answer->entities != plain->entities || answer->complete != plain->complete ||
        answer->limitation != plain->limitation || answer->plan != plain->plan ||
        answer->resolutions != plain->resolutions) {
      st.SkipWithError("different answers");
      return;
    }
    times.add(t1 - t0, t2 - t1);
    edges = answer->edges.size();
  }
  times.report(st, "query", "plain");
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
  qv::bench::SideBySide times;
  for (auto _ : st) {
    const auto t0 = Steady::now();
    const bool accepted = kn::check_project_bundle(bundle, c).has_value();
    const auto t1 = Steady::now();
    const bool plain = plain_check(bundle, c);
    const auto t2 = Steady::now();
    if (!accepted || !plain) {
      st.SkipWithError(accepted ? "the plain check refuses the publication" : "the publication is refused");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(st, "check", "plain");
}
BENCHMARK(BM_CheckProjectBundle256)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
