// Scenario evaluation: observations and hypotheses on the model's facts, then the justified rules applied
// all at once, iteration after iteration, until the facts stop changing or a budget ends the work.

#include <algorithm>
#include <set>

#include "domain/text.hpp"
#include "knowledge/corpus.hpp"
#include "knowledge/impact.hpp"

namespace qv::knowledge {
namespace {

// An input over one of these size limits is refused whole, never cut down to fit. The id is
// measured in bytes, so an accented letter in it counts more than once.
constexpr std::size_t kScenarioIdMaxBytes = 128;
constexpr std::size_t kScenarioMaxFacts = 10'000;
constexpr std::size_t kScenarioMaxRules = 20'000;
constexpr std::size_t kScenarioMaxObservations = 20'000;
constexpr std::uint32_t kMaxIterationLimit = 1000;

// Counts the node itself plus its whole subtree: a condition with two leaf arguments counts 3. The
// recursion goes as deep as the condition is nested, so validate_model_rules has to come first.
std::size_t count_nodes(const Condition& c) {
  std::size_t n = 1;
  for (const Condition& e : c.args) n += count_nodes(e);
  return n;
}

// The proof that backs an observation, when it exists, is visible and valid.
const Proof* observation_proof(const Observation& o, const ProofTable& proofs, const ScopeFilter& filter) {
  // An absent, out-of-scope or invalid proof gives the same null, so the caller cannot tell which
  // one it met. The pointer refers to the table's own entry and is valid only as long as that
  // entry.
  auto p = proofs.find(o.proof_id);
  if (p == proofs.end() || !scope_allowed(filter, p->second.scope) || !is_valid_proof(p->second)) return nullptr;
  return &p->second;
}

// An assertion without a technical_rule_sha backs no rule, whatever its scope.
bool assertion_matches_rule(const Assertion& a, const Model& model, const Rule& rule, std::string_view model_fp) {
  return a.scope == model.scope && a.technical_rule_sha && *a.technical_rule_sha == rule_fingerprint(rule, model_fp);
}

// `rule` points into the model's own list, so the model must outlive this record; the admitted
// proofs are held here and copied into the trace when the rule first contributes.
struct JustifiedRule {
  const Rule* rule;
  std::vector<Proof> proofs;
};

}  // namespace

// Bad input is refused with an error, whereas a spent budget or an unjustified rule still gives an
// Outcome, with `complete` false and the reason among its limitations. Facts are seeded from
// observations, then overwritten by hypotheses, and only then chained through the rules.
KnowledgeResult<Outcome> evaluate_scenario(const Model& model, const Scenario& scenario, const Scope& perimeter,
                                           const ScopeFilter& filter, const AssertionMap& assertions,
                                           const ProofTable& proofs, std::uint32_t iteration_limit,
                                           const Clock& clock) {
  const Clock::Instant started = clock.monotonic();
  // The deadline is tested between rules, not inside one, so the work can overrun it by the rule
  // in hand.
  auto out_of_time = [&] { return clock.monotonic() - started >= kImpactDeadline; };

  // A scope the filter does not allow and a wrong revision or configuration share one message, so
  // the answer does not reveal which check failed.
  if (!scope_allowed(filter, model.scope) || !scope_allowed(filter, perimeter) ||
      scenario.model_revision != model.revision || scenario.configuration != model.configuration)
    return refuse(KnowledgeError::invalid(kModelMismatchMessage));
  if (auto ok = validate_model_rules(model); !ok) return refuse(ok.error());
  if (!text::is_non_blank(scenario.id) || scenario.id.size() > kScenarioIdMaxBytes)
    return refuse(KnowledgeError::invalid(kInvalidScenarioIdMessage));
  if (model.facts.size() > kScenarioMaxFacts || model.rules.size() > kScenarioMaxRules ||
      scenario.observations.size() > kScenarioMaxObservations || iteration_limit < 1 || iteration_limit > kMaxIterationLimit)
    return refuse(KnowledgeError::budget_exceeded());

  // Work size: the nodes of every rule's condition (validated: at most 256 each).
  std::uint64_t work = 0;
  for (const Rule& r : model.rules) work += count_nodes(r.when);

  std::set<std::string> limitations;
  std::map<std::string, Truth> state;
  // Each fact starts unknown, and these keys are the only names observations and hypotheses may
  // use. The hint at the end affects speed only, and helps when the facts come in ascending order.
  for (const auto& fact : model.facts) state.emplace_hint(state.end(), fact, Truth::kUnknown);
  for (const Observation& o : scenario.observations) {
    auto fact = state.find(o.fact);
    if (fact == state.end()) return refuse(KnowledgeError::invalid(kObservationOutsideMessage));
    // The proof is checked before the dates, so even an out-of-date observation refuses the whole
    // scenario when its proof is missing or belongs to another perimeter.
    const Proof* proof = observation_proof(o, proofs, filter);
    if (!proof) return refuse(KnowledgeError::invalid(kObservationProofMessage));
    if (!(proof->scope == perimeter)) return refuse(KnowledgeError::invalid(kObservationPerimeterMessage));
    // Both ends of the validity period count: an observation made exactly at scenario.at, or
    // expiring then, is still used.
    if (o.observed_at <= scenario.at && scenario.at <= o.valid_until) {
      // Joined rather than assigned, so that a second observation of the same fact is combined
      // with the first instead of replacing it.
      fact->second = join_truth(fact->second, o.value ? Truth::kTrue : Truth::kFalse);
    } else {
      limitations.emplace(kLimitObservationsOutOfDate);
    }
  }
  for (const auto& [name, value] : scenario.hypotheses) {
    auto fact = state.find(name);
    if (fact == state.end()) return refuse(KnowledgeError::invalid(kHypothesisOutsideMessage));
    // Assigned rather than joined: a hypothesis replaces whatever the observations said of the
    // fact.
    fact->second = value ? Truth::kTrue : Truth::kFalse;
  }

  const std::string model_fp = model_fingerprint(model);
  bool fully_justified = true;
  bool proof_budget_ended = false;
  bool time_ended = false;
  std::vector<JustifiedRule> justified;
  std::uint64_t budget = kProofBudget;
  for (const Rule& rule : model.rules) {
    if (out_of_time()) {
      time_ended = true;
      break;
    }
    auto a = assertions.find(rule.assertion_id);
    if (a == assertions.end() || !assertion_matches_rule(a->second, model, rule, model_fp)) {
      limitations.emplace(kLimitUnjustifiedRules);
      fully_justified = false;
      continue;
    }
    const std::uint64_t cost = assertion_proof_cost(a->second, proofs);
    // The comparison comes before the subtraction because the budget is unsigned and would wrap.
    // With 10 left and costs of 6 then 5, the first rule leaves 4 and the second ends the loop. A
    // cost stays spent even when the proofs are then not admitted.
    if (cost > budget) {
      proof_budget_ended = true;
      break;
    }
    budget -= cost;
    auto set = admitted_proof_set(a->second, filter, proofs);
    if (!set) {
      limitations.emplace(kLimitUnjustifiedRules);
      fully_justified = false;
      continue;
    }
    justified.push_back({&rule, std::move(*set)});
  }

  // One unjustified rule is enough to bar the chaining: the justified ones are not applied alone.
  const bool chaining_allowed = !time_ended && !proof_budget_ended && fully_justified;
  bool complete = false;
  std::uint64_t iterations = 0;
  std::map<std::string, TraceEntry> trace;  // by rule id
  if (chaining_allowed) {
    // Dividing the budget avoids overflow in k × work: with a budget of 100 and work of 30, the
    // quotient is 3 and iteration 4 does not start. A model without rules has work 0 and completes
    // at iteration 1.
    for (std::uint64_t k = 1; iterations < iteration_limit; ++k) {
      // k × N beyond the work budget (or overflowing) ends the chaining before iteration k.
      if (work != 0 && k > kImpactWorkBudget / work) break;
      // Conditions read `state` while results go to `next`, so the order of the rules cannot
      // change the result. With A true and rules A→B and B→C, iteration 1 sets B, iteration 2 sets
      // C and iteration 3 confirms that nothing moves. A limit of 2 would therefore leave this
      // chain incomplete.
      std::map<std::string, Truth> next = state;
      bool stopped = false;
      for (const JustifiedRule& j : justified) {
        if (out_of_time()) {
          stopped = true;
          break;
        }
        const Truth when = evaluate_condition(j.rule->when, state);
        Truth contribution;
        if (when == Truth::kTrue) contribution = j.rule->value ? Truth::kTrue : Truth::kFalse;
        else if (when == Truth::kConflict) contribution = Truth::kConflict;
        else continue;
        // A hypothesis is never altered by a rule, yet the rule still enters the trace below.
        if (!scenario.hypotheses.contains(j.rule->target)) {
          Truth& target = next[j.rule->target];
          target = join_truth(target, contribution);
        }
        auto [entry, fresh] = trace.try_emplace(j.rule->id);
        if (fresh) {
          entry->second.rule = j.rule->id;
          entry->second.assertion = j.rule->assertion_id;
          entry->second.target = j.rule->target;
          entry->second.proofs = j.proofs;
        }
        // Refreshed at each iteration where the rule contributes, while the rest of the entry is
        // filled once.
        entry->second.condition = when;
      }
      // A half-done iteration is dropped: `next` is discarded and `iterations` keeps the count of
      // the finished ones.
      if (stopped) {
        time_ended = true;
        break;
      }
      if (next == state) {
        complete = true;
        iterations = k;
        break;
      }
      state = std::move(next);
      iterations = k;
    }
  }

  if (proof_budget_ended && !time_ended) limitations.emplace(kLimitProofBudget);
  if (time_ended) limitations.emplace(kLimitTimeBudget);
  if (!fully_justified) limitations.emplace(kLimitIncompleteModel);
  if (!complete) {
    // Intermediate results are not reported. Every rule target outside the hypotheses returns to
    // unknown, losing any observed value too; observed facts that no rule targets keep theirs.
    trace.clear();
    if (chaining_allowed && !time_ended) limitations.emplace(kLimitConvergence);
    for (const Rule& r : model.rules)
      if (!scenario.hypotheses.contains(r.target)) state[r.target] = Truth::kUnknown;
  }
  // Runs after the reset above, so that the targets just made unknown are reported as well.
  for (const auto& [name, truth] : state) {
    if (truth == Truth::kUnknown) limitations.emplace(kLimitUnknownFacts);
    if (truth == Truth::kConflict) limitations.emplace(kLimitConflicts);
  }

  Outcome out;
  out.model_id = model.id;
  out.model_revision = scenario.model_revision;
  out.configuration = model.configuration;
  out.scenario_id = scenario.id;
  out.at = scenario.at;
  out.facts = std::move(state);
  out.hypotheses = scenario.hypotheses;
  out.trace.reserve(trace.size());
  for (auto& [id, entry] : trace) out.trace.push_back(std::move(entry));
  out.iterations = iterations;
  out.complete = complete;
  out.limitations.assign(limitations.begin(), limitations.end());
  return out;
}

// Takes the model's own scope as the perimeter, so each observation's proof must carry exactly
// that scope.
KnowledgeResult<Outcome> evaluate_scenario_for_model(const Model& model, const Scenario& scenario,
                                                     const ScopeFilter& filter, const AssertionMap& assertions,
                                                     const ProofTable& proofs, std::uint32_t iteration_limit,
                                                     const Clock& clock) {
  return evaluate_scenario(model, scenario, model.scope, filter, assertions, proofs, iteration_limit, clock);
}

}  // namespace qv::knowledge
