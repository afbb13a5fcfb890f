#pragma once
// The relation graph: which equipment feeds, protects or depends on which. `walk_relation_graph` goes
// breadth-first over admitted assertions from a few start entities within a plan (nodes, edges, depth),
// a proof-validation budget, an answer-size budget and a 0.1 s deadline; `query_relation_graph` answers a
// short French question ("Qui alimente CV12 ?") by naming its entities, reading its direction and relation
// kinds from fixed phrases, and walking. A bound that cuts an answer short gives complete false and a
// French limitation, never a refusal.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/clock.hpp"
#include "knowledge/corpus.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kLimitPartialCoverage =
    "Couverture partielle : aucune entité résolue ou limite de parcours/preuves/temps atteinte.";
inline constexpr std::string_view kLimitAmbiguousMark =
    "Repère ambigu : préciser l’installation ou le contexte documentaire. Aucun lien technique n’a été parcouru.";
inline constexpr std::string_view kLimitPartialPreparation =
    "Préparation du parcours partielle : budget de validation des preuves ou délai atteint.";
inline constexpr std::string_view kLimitTraces = "Trace des mentions limitée à 100 associations ; couverture partielle.";

inline constexpr std::chrono::milliseconds kGraphDeadline{100};
inline constexpr std::uint64_t kGraphAnswerSizeBudget = 524'288;

enum class Direction : std::uint8_t { kOutgoing, kIncoming, kBoth };
constexpr std::array<std::string_view, 3> json_words(Direction) { return {"outgoing", "incoming", "both"}; }

struct Budget {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::uint64_t depth = 0;
  bool operator==(const Budget&) const = default;
  static constexpr auto json_record();
};

struct GraphPlan {
  std::set<std::string> relations;
  Budget budget;
  Direction direction = Direction::kBoth;
  bool operator==(const GraphPlan&) const = default;
  static constexpr auto json_record();
};

struct GraphEdge {
  std::string id;
  std::string source;
  std::string target;
  std::string relation;
  std::vector<std::string> conditions;
  std::vector<Proof> proofs;
  bool operator==(const GraphEdge&) const = default;
  static constexpr auto json_record();
};

struct GraphAnswer {
  std::vector<Entity> entities;
  std::vector<GraphEdge> edges;
  std::vector<Resolution> resolutions;
  std::optional<std::string> limitation;
  std::optional<GraphPlan> plan;
  bool complete = false;
};

// None when the input is refused: more than 100 start ids, a budget out of 1..1000 nodes, 1..5000 edges,
// 1..64 levels, a corpus beyond its caps, or more visible start entities than budget.nodes.
std::optional<GraphAnswer> walk_relation_graph(const std::vector<std::string>& start_ids, const GraphPlan& plan,
                                               const ScopeFilter& filter, const EntityMap& entities,
                                               const AssertionMap& assertions, const ProofTable& proofs,
                                               const Clock& clock = system_clock());

// The entity of a resolution usable for a question whose terms are `question_terms`; none otherwise.
const Entity* match_resolved_mention(const Resolution& resolution, const std::set<std::string>& question_terms,
                                     const ScopeFilter& filter, const EntityMap& entities, const ProofTable& proofs);

// None when the question is over 8000 bytes, the corpus beyond its caps, or the walk refuses its input.
std::optional<GraphAnswer> query_relation_graph(std::string_view question, const ScopeFilter& filter,
                                                const EntityMap& entities, const AssertionMap& assertions,
                                                const ProofTable& proofs, const std::vector<Resolution>& resolutions,
                                                const Clock& clock = system_clock());

nlohmann::json budget_to_value(const Budget& budget);
nlohmann::json graph_plan_to_value(const GraphPlan& plan);
nlohmann::json graph_edge_to_value(const GraphEdge& edge);
// {"entities", "edges", "complete", "limitation" (or null), "plan" (or null), "resolutions"}.
nlohmann::json graph_answer_to_value(const GraphAnswer& answer);

}  // namespace qv::knowledge
