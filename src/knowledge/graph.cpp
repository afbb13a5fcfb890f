// The relation-graph walk and the relation-graph query, with their budgets, and their JSON values.

#include "knowledge/graph.hpp"

#include <deque>
#include <limits>
#include <map>

#include "knowledge/records_json.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::knowledge {
namespace {

constexpr std::size_t kMaxStartIds = 100;
// Corpus caps tested by both the walk and the query; a size equal to its cap still passes.
constexpr std::size_t kGraphMaxEntities = 10'000;
constexpr std::size_t kGraphMaxAssertions = 20'000;
constexpr std::size_t kGraphMaxProofs = 100'000;
constexpr std::size_t kMaxResolutions = 10'000;
constexpr std::size_t kGraphQuestionMaxBytes = 8000;
constexpr std::size_t kMaxNamedEntities = 20;
constexpr std::size_t kMaxTraces = 100;

// True for an empty inner set, so callers test for emptiness first; otherwise a label without
// terms would match every question.
bool contains_all(const std::set<std::string>& inner, const std::set<std::string>& outer) {
  for (const auto& t : inner)
    if (!outer.contains(t)) return false;
  return true;
}

// Plain substring search, not whole words: "effet" is also found in "effets".
bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (std::string_view p : phrases)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// Builds adjacency lists from the visible assertions, then takes nodes from a queue. Running out
// of proof budget or time ends the walk, while an edge that does not fit is only skipped; both
// make the answer incomplete.
std::optional<GraphAnswer> walk_relation_graph(const std::vector<std::string>& start_ids, const GraphPlan& plan,
                                               const ScopeFilter& filter, const EntityMap& entities,
                                               const AssertionMap& assertions, const ProofTable& proofs,
                                               const Clock& clock) {
  const Clock::Instant started = clock.monotonic();
  const Budget& budget = plan.budget;
  if (start_ids.size() > kMaxStartIds || budget.nodes < 1 || budget.nodes > 1000 || budget.edges < 1 ||
      budget.edges > 5000 || budget.depth < 1 || budget.depth > 64 || entities.size() > kGraphMaxEntities ||
      assertions.size() > kGraphMaxAssertions || proofs.size() > kGraphMaxProofs)
    return std::nullopt;

  // An unknown entity and one outside the scope are treated alike.
  auto visible = [&](const std::string& id) -> const Entity* {
    auto e = entities.find(id);
    return e != entities.end() && scope_allowed(filter, e->second.scope) ? &e->second : nullptr;
  };

  // Adjacency, in ascending assertion id: what is depended upon comes first for "depends_on".
  std::map<std::string_view, std::vector<std::pair<const Assertion*, std::string_view>>> adjacency;
  for (const auto& [id, a] : assertions) {
    if (!plan.relations.contains(a.relation) || !visible(a.source) || !visible(a.target) ||
        !scope_allowed(filter, a.scope))
      continue;
    std::string_view from = a.source;
    std::string_view to = a.target;
    // "A depends_on B" is walked as B to A, so an incoming walk from A reaches B, as it would
    // through "B feeds A". The reported edge keeps its stored source and target.
    if (a.relation == "depends_on") std::swap(from, to);
    // With kBoth the assertion is listed under both ends; the accepted set below keeps it from
    // being reported twice.
    if (plan.direction != Direction::kIncoming) adjacency[from].emplace_back(&a, to);
    if (plan.direction != Direction::kOutgoing) adjacency[to].emplace_back(&a, from);
  }

  // These views point into the strings of the entity and assertion maps, which must stay unchanged
  // during the walk.
  std::set<std::string_view> visited;
  std::deque<std::pair<std::string_view, std::uint64_t>> queue;
  for (const auto& id : start_ids) {
    const Entity* e = visible(id);
    // Unknown, hidden and repeated start ids are passed over without refusing the call.
    if (!e || visited.contains(e->id)) continue;
    visited.insert(e->id);
    if (visited.size() > budget.nodes) return std::nullopt;
    queue.emplace_back(e->id, 0);
  }

  GraphAnswer answer;
  answer.plan = plan;
  bool complete = true;
  std::uint64_t proof_budget = kProofBudget;
  std::uint64_t size_total = 0;
  std::set<std::string_view> accepted;
  bool stop = false;
  while (!queue.empty() && !stop) {
    const auto [node, depth] = queue.front();
    queue.pop_front();
    auto list = adjacency.find(node);
    if (list == adjacency.end()) continue;
    for (const auto& [assertion, neighbour] : list->second) {
      const Assertion& a = *assertion;
      if (accepted.contains(a.id)) continue;
      const std::uint64_t cost = assertion_proof_cost(a, proofs);
      // Compared before the subtraction, since the unsigned budget would wrap around. The break
      // leaves only the inner loop, so the stop flag is needed to end the outer one.
      if (cost > proof_budget || clock.monotonic() - started >= kGraphDeadline) {
        complete = false;
        stop = true;
        break;
      }
      const bool allowed = scope_allowed(filter, a.scope);
      // Charged before admission, so a rejected assertion uses up budget too.
      proof_budget -= cost;
      if (!allowed || !admit_assertion(a, proofs)) continue;
      // The first non-empty proof set that can be collected under the filter justifies the edge;
      // later sets are not tried. An empty set is skipped and cannot justify anything.
      std::optional<std::vector<Proof>> justification;
      for (const auto& set : a.proof_sets) {
        if (set.empty()) continue;
        justification = collect_proof_set(set, proofs, filter);
        if (justification) break;
      }
      if (!justification) continue;
      std::uint64_t size = 0;
      // Each proof counts 1024 bytes on top of its text, so proofs with 1024 bytes of text fill
      // the 524288-byte budget after 256 of them.
      for (const Proof& p : *justification) size += 1024 + p.text.size();
      // Start nodes have depth 0: with a depth budget of 1 their edges are taken, but a further
      // justified edge from a neighbour does not fit. An edge to an entity already visited needs
      // no room in the node budget.
      const bool fits = size_total + size <= kGraphAnswerSizeBudget && depth < budget.depth &&
                        answer.edges.size() < budget.edges &&
                        (visited.contains(neighbour) || visited.size() < budget.nodes);
      if (!fits) {
        complete = false;
        // Goes on instead of stopping, because a later edge may be smaller or lead to a visited
        // entity. The skipped assertion is not marked accepted, so its other end may try it again,
        // at its full proof cost.
        continue;
      }
      accepted.insert(a.id);
      answer.edges.push_back(GraphEdge{a.id, a.source, a.target, a.relation, a.conditions, std::move(*justification)});
      size_total += size;
      // Queued only on the first visit, which in breadth-first order is also at the smallest
      // depth.
      if (visited.insert(neighbour).second) queue.emplace_back(neighbour, depth + 1);
    }
  }

  // Entities come out in id order, not in the order they were reached. The unchecked find relies
  // on each visited id having passed visible() and on each entity being stored under its own id.
  for (std::string_view id : visited) answer.entities.push_back(entities.find(std::string(id))->second);
  // With no visible start entity nothing was walked, and the answer counts as incomplete.
  answer.complete = !visited.empty() && complete;
  if (!answer.complete) answer.limitation = std::string(kLimitPartialCoverage);
  return answer;
}

const Entity* match_resolved_mention(const Resolution& resolution, const std::set<std::string>& question_terms,
                                     const ScopeFilter& filter, const EntityMap& entities, const ProofTable& proofs) {
  const auto literal_terms = tokenize_search_text(resolution.mention.literal);
  // The term test comes before the proof validation, so mentions foreign to the question are
  // dropped without it.
  if (literal_terms.empty() || !contains_all(literal_terms, question_terms)) return nullptr;
  return is_valid_resolution(resolution, filter, entities, proofs);
}

// Picks the entities the question names, stops with a list of them if they are ambiguous, and
// otherwise derives a direction and relation kinds for walk_relation_graph.
std::optional<GraphAnswer> query_relation_graph(std::string_view question, const ScopeFilter& filter,
                                                const EntityMap& entities, const AssertionMap& assertions,
                                                const ProofTable& proofs, const std::vector<Resolution>& resolutions,
                                                const Clock& clock) {
  if (question.size() > kGraphQuestionMaxBytes || resolutions.size() > kMaxResolutions ||
      entities.size() > kGraphMaxEntities || assertions.size() > kGraphMaxAssertions || proofs.size() > kGraphMaxProofs)
    return std::nullopt;

  // Words are compared with installation names, search terms with labels and mention literals.
  const auto question_words = word_set(question);
  const auto question_terms = tokenize_search_text(question);

  struct Resolved {
    const Resolution* resolution;
    const Entity* entity;
    std::set<std::string> literal_terms;
  };
  std::vector<Resolved> resolved;
  std::set<std::string_view> resolved_entity_ids;
  for (const Resolution& r : resolutions) {
    auto terms = tokenize_search_text(r.mention.literal);
    // Same conditions as match_resolved_mention, but the terms are kept for the ambiguity groups
    // below.
    if (terms.empty() || !contains_all(terms, question_terms)) continue;
    if (const Entity* e = is_valid_resolution(r, filter, entities, proofs)) {
      resolved.push_back({&r, e, std::move(terms)});
      resolved_entity_ids.insert(e->id);
    }
  }

  // Candidates, in id order, with their label terms.
  std::vector<std::pair<const Entity*, std::set<std::string>>> candidates;
  for (const auto& [id, e] : entities) {
    if (!scope_allowed(filter, e.scope)) continue;
    auto label_terms = tokenize_search_text(e.label);
    const bool named = !label_terms.empty() && contains_all(label_terms, question_terms);
    // An entity gets in by its own label or through a validated mention, even if its label is
    // absent from the question.
    if (named || resolved_entity_ids.contains(e.id)) candidates.emplace_back(&e, std::move(label_terms));
  }
  std::vector<std::pair<const Entity*, std::set<std::string>>> chosen;
  for (auto& c : candidates) {
    const auto installation_words = word_set(c.first->installation);
    // If the question holds all the words of an installation's name, entities of that installation
    // are preferred; if no candidate qualifies, all of them stay.
    if (!installation_words.empty() && contains_all(installation_words, question_words)) chosen.push_back(c);
  }
  if (chosen.empty()) chosen = std::move(candidates);

  // Ambiguity: too many entities, several installations, or one naming for several entities.
  std::set<std::string_view> installations;
  // Maps a set of terms to the ids it names. Two entities both labelled "CV12" share one key and
  // make the question ambiguous.
  std::map<std::set<std::string>, std::set<std::string_view>> groups;
  std::set<std::string_view> chosen_ids;
  for (const auto& [e, label_terms] : chosen) {
    installations.insert(e->installation);
    groups[label_terms].insert(e->id);
    chosen_ids.insert(e->id);
  }
  // Mention literals join the same groups, so a literal resolved to two chosen entities is
  // ambiguous too. Ids are sets, so an entity reached by both label and mention counts once.
  for (const Resolved& r : resolved)
    if (chosen_ids.contains(r.entity->id)) groups[r.literal_terms].insert(r.entity->id);
  // An empty installation counts as a value of its own: one entity without an installation and one
  // with it make two.
  bool ambiguous = chosen.size() > kMaxNamedEntities || installations.size() >= 2;
  for (const auto& [terms, ids] : groups) ambiguous = ambiguous || ids.size() >= 2;
  if (ambiguous) {
    GraphAnswer answer;
    // Lists at most 20 entities to choose from, with no plan and no edges.
    for (std::size_t i = 0; i < chosen.size() && i < kMaxNamedEntities; ++i) answer.entities.push_back(*chosen[i].first);
    answer.limitation = std::string(kLimitAmbiguousMark);
    answer.complete = false;
    return answer;
  }

  const std::string lowered = to_lower(question);
  // "Qui alimente CV12 ?" matches only the upstream phrases and gives kIncoming; "CV12 alimente
  // quoi ?" gives kOutgoing. Phrases from both lists, or from neither, give kBoth.
  const bool upstream =
      contains_any(lowered, {"en amont", "qui alimente", "par quoi", "d’où", "d'où", "dépend de", "depend de"});
  const bool downstream = contains_any(lowered, {"en aval", "impact", "effet", "conséquence", "alimente quoi"});
  const Direction direction = upstream && !downstream   ? Direction::kIncoming
                              : downstream && !upstream ? Direction::kOutgoing
                                                        : Direction::kBoth;
  const bool feeding_only = contains_any(lowered, {"alimente", "alimentation"});

  // Which relation kinds admitted assertions back, within the preparation's own budget and deadline.
  const Clock::Instant started = clock.monotonic();
  // Spent by this pass alone; the walk starts again with its own full budget and clock.
  std::uint64_t budget = kProofBudget;
  std::set<std::string> relations;
  bool preparation_complete = true;
  auto visible_entity = [&](const std::string& id) {
    auto e = entities.find(id);
    return e != entities.end() && scope_allowed(filter, e->second.scope);
  };
  for (const auto& [id, a] : assertions) {
    // The kinds are narrowed only for a one-way question; with kBoth every relation kind may enter
    // the plan.
    if (direction != Direction::kBoth) {
      if (feeding_only ? a.relation != "feeds"
                       : (a.relation != "depends_on" && a.relation != "protects" && a.relation != "feeds"))
        continue;
    }
    if (!scope_allowed(filter, a.scope) || !visible_entity(a.source) || !visible_entity(a.target)) continue;
    const std::uint64_t cost = assertion_proof_cost(a, proofs);
    if (cost > budget || clock.monotonic() - started >= kGraphDeadline) {
      preparation_complete = false;
      break;
    }
    // One admitted assertion is enough to let its kind in, so later ones of that kind skip the
    // proof check. Their cost is still charged below.
    if (!relations.contains(a.relation) && admitted_proof_set(a, filter, proofs)) relations.insert(a.relation);
    budget -= cost;
  }

  // A two-way walk spreads faster and gets 8 levels instead of 32. At most 20 entities are left
  // here, so the 80-node budget holds all the start ids.
  GraphPlan plan{std::move(relations), Budget{80, 120, direction == Direction::kBoth ? 8u : 32u}, direction};
  std::vector<std::string> start_ids;
  for (const auto& [e, terms] : chosen) start_ids.push_back(e->id);
  auto answer = walk_relation_graph(start_ids, plan, filter, entities, assertions, proofs, clock);
  if (!answer) return std::nullopt;

  // Replaces any limitation set by the walk, since the plan itself may lack relation kinds.
  if (!preparation_complete) {
    answer->limitation = std::string(kLimitPartialPreparation);
    answer->complete = false;
  }
  for (const Resolved& r : resolved) {
    if (!chosen_ids.contains(r.entity->id)) continue;
    // Tested when one more trace is due, so exactly 100 traces leave the answer as it was. This
    // limitation replaces an earlier one.
    if (answer->resolutions.size() == kMaxTraces) {
      answer->limitation = std::string(kLimitTraces);
      answer->complete = false;
      break;
    }
    answer->resolutions.push_back(*r.resolution);
  }
  return answer;
}

nlohmann::json budget_to_value(const Budget& budget) { return json::to_value(budget); }
nlohmann::json graph_plan_to_value(const GraphPlan& plan) { return json::to_value(plan); }
nlohmann::json graph_edge_to_value(const GraphEdge& edge) { return json::to_value(edge); }

// GraphAnswer declares no json_record, so its object is built key by key, and a new field appears
// in the output only once it is added here.
nlohmann::json graph_answer_to_value(const GraphAnswer& answer) {
  nlohmann::json entities = nlohmann::json::array();
  for (const Entity& e : answer.entities) entities.push_back(entity_to_json(e));
  nlohmann::json edges = nlohmann::json::array();
  for (const GraphEdge& e : answer.edges) edges.push_back(graph_edge_to_value(e));
  nlohmann::json resolutions = nlohmann::json::array();
  for (const Resolution& r : answer.resolutions) resolutions.push_back(resolution_to_value(r));
  nlohmann::json out = nlohmann::json::object();
  out["entities"] = std::move(entities);
  out["edges"] = std::move(edges);
  out["complete"] = answer.complete;
  out["limitation"] = answer.limitation ? nlohmann::json(*answer.limitation) : nlohmann::json();
  out["plan"] = answer.plan ? graph_plan_to_value(*answer.plan) : nlohmann::json();
  out["resolutions"] = std::move(resolutions);
  return out;
}

}  // namespace qv::knowledge
