#pragma once
// Impact reasoning: a model declares named facts (its topology) and rules "when <condition>, <target>
// takes <value>", each rule justified by one validated assertion of the corpus that carries the rule's
// fingerprint. A scenario fixes some facts (observations backed by proofs, hypotheses chosen by the user)
// and `evaluate_scenario` chains the justified rules until nothing changes, within its budgets: a budget
// that runs out gives an incomplete Outcome with a French limitation, never a refusal.
//
// Truth is four-valued: two evidence bits, for true and for false ("conflict" holds both).

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/clock.hpp"
#include "knowledge/error.hpp"
#include "knowledge/proof.hpp"

namespace qv::knowledge {

struct Assertion;

inline constexpr std::string_view kInvalidModelMessage = "identité, configuration ou topologie invalide";
inline constexpr std::string_view kAmbiguousRuleMessage = "règle ou liaison de validation ambiguë";
inline constexpr std::string_view kEmptyConditionMessage = "condition vide";
inline constexpr std::string_view kConditionOutsideMessage = "condition hors topologie";
inline constexpr std::string_view kModelMismatchMessage = "modèle inaccessible ou version/configuration différente";
inline constexpr std::string_view kInvalidScenarioIdMessage = "identifiant de scénario invalide";
inline constexpr std::string_view kObservationOutsideMessage = "observation hors topologie";
inline constexpr std::string_view kObservationProofMessage = "preuve d’observation inaccessible";
inline constexpr std::string_view kObservationPerimeterMessage = "observation d’un autre périmètre";
inline constexpr std::string_view kHypothesisOutsideMessage = "hypothèse hors topologie";

// Limitation texts of an Outcome.
inline constexpr std::string_view kLimitObservationsOutOfDate =
    "Certaines observations ne sont pas valides à la date du scénario.";
inline constexpr std::string_view kLimitUnjustifiedRules = "Des règles ne disposent pas de preuves validées accessibles.";
inline constexpr std::string_view kLimitIncompleteModel =
    "Modèle incomplet : une règle non justifiée pourrait modifier ou contredire les conséquences.";
inline constexpr std::string_view kLimitProofBudget = "Budget de preuves atteint : résultats dérivés indéterminés.";
inline constexpr std::string_view kLimitTimeBudget = "Budget de temps atteint : résultats dérivés indéterminés.";
inline constexpr std::string_view kLimitConvergence = "Budget de convergence atteint : résultats dérivés indéterminés.";
inline constexpr std::string_view kLimitUnknownFacts =
    "Topologie, conditions ou observations insuffisantes pour certains états.";
inline constexpr std::string_view kLimitConflicts =
    "Preuves contradictoires : aucune conclusion opérationnelle sur les états concernés.";

// Code t + 2·f.
enum class Truth : std::uint8_t { kUnknown = 0, kTrue = 1, kFalse = 2, kConflict = 3 };
constexpr std::array<std::string_view, 4> json_words(Truth) { return {"unknown", "true", "false", "conflict"}; }

inline Truth join_truth(Truth a, Truth b) {
  return static_cast<Truth>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

enum class ConditionOp : std::uint8_t { kFact, kAll, kAny, kNot };

// A tree over fact names: "fact" (its name), "all"/"any" (the elements), "not" (exactly one operand).
struct Condition {
  ConditionOp op = ConditionOp::kFact;
  std::string fact;
  std::vector<Condition> args;

  static Condition fact_of(std::string name) { return {ConditionOp::kFact, std::move(name), {}}; }
  static Condition all_of(std::vector<Condition> args) { return {ConditionOp::kAll, {}, std::move(args)}; }
  static Condition any_of(std::vector<Condition> args) { return {ConditionOp::kAny, {}, std::move(args)}; }
  static Condition not_of(Condition operand) {
    Condition c{ConditionOp::kNot, {}, {}};
    c.args.push_back(std::move(operand));
    return c;
  }
  friend bool operator==(const Condition& a, const Condition& b);
};

struct Rule {
  std::string id;
  std::string assertion_id;
  Condition when;
  std::string target;
  bool value = false;
  bool operator==(const Rule&) const = default;
  static constexpr auto json_record();
};

struct Model {
  std::string id;
  std::uint64_t revision = 0;
  std::string configuration;
  Scope scope;
  std::set<std::string> facts;  // ascending byte order; a name given twice counts once
  std::vector<Rule> rules;
  bool operator==(const Model&) const = default;
  static constexpr auto json_record();
};

struct Observation {
  std::string fact;
  bool value = false;
  std::int64_t observed_at = 0;
  std::int64_t valid_until = 0;  // inclusive
  std::string proof_id;
  bool operator==(const Observation&) const = default;
  static constexpr auto json_record();
};

struct Scenario {
  std::string id;
  std::uint64_t model_revision = 0;
  std::string configuration;
  std::int64_t at = 0;
  std::vector<Observation> observations;
  std::map<std::string, bool> hypotheses;
  bool operator==(const Scenario&) const = default;
  static constexpr auto json_record();
};

struct TraceEntry {
  std::string rule;
  std::string assertion;
  std::string target;
  Truth condition = Truth::kUnknown;  // of the last firing: "true" or "conflict"
  std::vector<Proof> proofs;
  bool operator==(const TraceEntry&) const = default;
  static constexpr auto json_record();
};

// The answer of one evaluation (ImpactResult).
struct Outcome {
  std::string model_id;
  std::uint64_t model_revision = 0;
  std::string configuration;
  std::string scenario_id;
  std::int64_t at = 0;
  std::map<std::string, Truth> facts;
  std::map<std::string, bool> hypotheses;
  std::vector<TraceEntry> trace;  // ascending rule id
  std::uint64_t iterations = 0;
  bool complete = false;
  std::vector<std::string> limitations;  // distinct, ascending byte order
  bool operator==(const Outcome&) const = default;
  static constexpr auto json_record();
};

// ---- Models and conditions -----------------------------------------------------------------------

KnowledgeResult<void> validate_model_rules(const Model& model);
// Adds every visited node to `counter`; refuses beyond 16 levels or 256 nodes (budget exceeded).
KnowledgeResult<void> validate_condition(const Condition& condition, const std::set<std::string>& facts,
                                         std::size_t depth, std::size_t& counter);
Truth evaluate_condition(const Condition& condition, const std::map<std::string, Truth>& state);

std::string model_fingerprint(const Model& model);
std::string rule_fingerprint(const Rule& rule, std::string_view model_fingerprint);

// ---- Evaluation ----------------------------------------------------------------------------------

inline constexpr std::uint64_t kProofBudget = 16'777'216;
inline constexpr std::uint64_t kImpactWorkBudget = 2'000'000;
inline constexpr std::chrono::milliseconds kImpactDeadline{500};

// `perimeter`: the scope every observation's proof must have. `clock` is read (monotonic) for the 0.5 s
// budget only.
KnowledgeResult<Outcome> evaluate_scenario(const Model& model, const Scenario& scenario, const Scope& perimeter,
                                           const ScopeFilter& filter, const std::map<std::string, Assertion>& assertions,
                                           const ProofTable& proofs, std::uint32_t iteration_limit,
                                           const Clock& clock = system_clock());
KnowledgeResult<Outcome> evaluate_scenario_for_model(const Model& model, const Scenario& scenario,
                                                     const ScopeFilter& filter,
                                                     const std::map<std::string, Assertion>& assertions,
                                                     const ProofTable& proofs, std::uint32_t iteration_limit,
                                                     const Clock& clock = system_clock());

// ---- Reading and writing -------------------------------------------------------------------------

Parsed<Condition> condition_from_text(std::string_view text);
Parsed<Model> model_from_text(std::string_view text);
Parsed<Observation> observation_from_text(std::string_view text);
// The `scenario` argument of a command: object or array form.
Parsed<Scenario> scenario_from_value(const nlohmann::json& value);
Parsed<Scenario> scenario_from_text(std::string_view text);

nlohmann::json knowledge_condition_to_json(const Condition& condition);
nlohmann::json rule_to_value(const Rule& rule);
nlohmann::json model_to_value(const Model& model);
nlohmann::json observation_to_value(const Observation& observation);
nlohmann::json trace_entry_to_value(const TraceEntry& entry);
nlohmann::json impact_result_to_value(const Outcome& outcome);

// Compact text in declared key order (the stored and fingerprinted forms).
void condition_to_text(const Condition& condition, std::string& out);
void rule_to_text(const Rule& rule, std::string& out);
void model_to_text(const Model& model, std::string& out);
void observation_to_text(const Observation& observation, std::string& out);
void scenario_to_text(const Scenario& scenario, std::string& out);
void impact_result_to_text(const Outcome& outcome, std::string& out);

}  // namespace qv::knowledge
