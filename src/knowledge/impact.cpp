// Models, rules and conditions: validation, four-valued evaluation, the canonical texts and fingerprints,
// and the JSON forms of the impact records.

#include "knowledge/impact.hpp"

#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "knowledge/records_json.hpp"

namespace qv::knowledge {
namespace {

// Checks that a rule model is well formed, evaluates its condition trees over a map of fact
// states, and hashes models and rules through their JSON text. validate_model_rules hands each
// rule's condition to validate_condition, whose bounds on depth and size also bound the recursion
// of evaluate_condition on the same tree. A rule's fingerprint takes in that of its model, so the
// model is hashed first and the result passed in for its rules. Nothing is kept between calls.
constexpr std::size_t kMaxFacts = 10'000;
constexpr std::size_t kMaxRules = 20'000;
// The root counts as depth 0, so a node sixteen steps below it still passes.
constexpr std::size_t kMaxConditionDepth = 16;
constexpr std::size_t kMaxConditionNodes = 256;

bool bounded_non_blank(std::string_view s, std::size_t max) { return text::is_non_blank(s) && s.size() <= max; }

}  // namespace

// Comparing the vectors calls this operator again for the operands, so their order matters: all(a,
// b) differs from all(b, a).
bool operator==(const Condition& a, const Condition& b) {
  return a.op == b.op && a.fact == b.fact && a.args == b.args;
}

// The caller sets the counter to zero before each tree. The whole recursion shares it, so sibling
// branches draw on the same node budget.
KnowledgeResult<void> validate_condition(const Condition& c, const std::set<std::string>& facts, std::size_t depth,
                                         std::size_t& counter) {
  ++counter;
  // Tested before the children are visited, so the descent stops at the first node past either
  // bound.
  if (depth > kMaxConditionDepth || counter > kMaxConditionNodes) return refuse(KnowledgeError::budget_exceeded());
  switch (c.op) {
    case ConditionOp::kNot:
      if (c.args.size() != 1) return refuse(KnowledgeError::invalid(kEmptyConditionMessage));
      return validate_condition(c.args.front(), facts, depth + 1, counter);
    case ConditionOp::kAll:
    case ConditionOp::kAny:
      // An empty list must be refused here, because evaluate_condition would return its starting
      // values: true for "all", false for "any".
      if (c.args.empty()) return refuse(KnowledgeError::invalid(kEmptyConditionMessage));
      for (const Condition& e : c.args)
        if (auto ok = validate_condition(e, facts, depth + 1, counter); !ok) return ok;
      return {};
    case ConditionOp::kFact:
      if (!facts.contains(c.fact)) return refuse(KnowledgeError::invalid(kConditionOutsideMessage));
      return {};
  }
  // Reached only when op holds a value outside the enumerators.
  return refuse(KnowledgeError::invalid(kConditionOutsideMessage));
}

KnowledgeResult<void> validate_model_rules(const Model& m) {
  if (!bounded_non_blank(m.id, kIdMaxBytes) || m.revision == 0 ||
      !bounded_non_blank(m.configuration, kConfigurationMaxBytes) || m.facts.empty() || m.facts.size() > kMaxFacts ||
      m.rules.size() > kMaxRules)
    return refuse(KnowledgeError::invalid(kInvalidModelMessage));
  for (const auto& fact : m.facts)
    if (!bounded_non_blank(fact, kFactMaxBytes)) return refuse(KnowledgeError::invalid(kInvalidModelMessage));
  // The views point into the strings of m, which must stay unchanged while these sets are in use.
  std::set<std::string_view> rule_ids;
  std::set<std::string_view> assertion_ids;
  for (const Rule& r : m.rules) {
    // insert().second is false for an id already seen. Both ids are unique across the model, so
    // one assertion can back only one rule.
    if (!bounded_non_blank(r.id, kIdMaxBytes) || !bounded_non_blank(r.assertion_id, kIdMaxBytes) ||
        !rule_ids.insert(r.id).second || !assertion_ids.insert(r.assertion_id).second || !m.facts.contains(r.target))
      return refuse(KnowledgeError::invalid(kAmbiguousRuleMessage));
    // A new counter for each rule makes the node limit apply per condition, not per model.
    std::size_t counter = 0;
    if (auto ok = validate_condition(r.when, m.facts, 0, counter); !ok) return ok;
  }
  return {};
}

Truth evaluate_condition(const Condition& c, const std::map<std::string, Truth>& state) {
  switch (c.op) {
    case ConditionOp::kFact: {
      auto it = state.find(c.fact);
      // A fact missing from the state is unknown, not false.
      return it == state.end() ? Truth::kUnknown : it->second;
    }
    case ConditionOp::kNot: {
      if (c.args.empty()) return Truth::kUnknown;
      const auto v = static_cast<std::uint8_t>(evaluate_condition(c.args.front(), state));
      // Negation swaps the two evidence bits: true (1) becomes false (2), while unknown (0) and
      // conflict (3) stay as they are.
      return static_cast<Truth>(((v & 1u) << 1) | ((v & 2u) >> 1));
    }
    case ConditionOp::kAll:
    case ConditionOp::kAny: {
      const bool all = c.op == ConditionOp::kAll;
      // "all": t when every element has t, f when any has f; "any": the reverse.
      bool t = all;
      bool f = !all;
      // Both bits are tracked separately. For "all", true with unknown gives t=0, f=0, so unknown;
      // false with unknown gives f=1, so false; true with conflict gives t=1, f=1, so conflict.
      for (const Condition& e : c.args) {
        const auto v = static_cast<std::uint8_t>(evaluate_condition(e, state));
        const bool et = v & 1u;
        const bool ef = v & 2u;
        if (all) {
          t = t && et;
          f = f || ef;
        } else {
          t = t || et;
          f = f && ef;
        }
      }
      return static_cast<Truth>((t ? 1u : 0u) | (f ? 2u : 0u));
    }
  }
  return Truth::kUnknown;
}

std::string model_fingerprint(const Model& model) {
  std::string text;
  model_to_text(model, text);
  return qv::sha256_hex(text);
}

// Hashes the pair [model fingerprint, rule], so the same rule under a changed model gets another
// fingerprint.
std::string rule_fingerprint(const Rule& rule, std::string_view model_fp) {
  std::string text = "[";
  json::write_string(text, model_fp);
  text.push_back(',');
  rule_to_text(rule, text);
  text.push_back(']');
  return qv::sha256_hex(text);
}

Parsed<Condition> condition_from_text(std::string_view text) { return parsed(json::from_json<Condition>(text)); }
Parsed<Model> model_from_text(std::string_view text) { return parsed(json::from_json<Model>(text)); }
Parsed<Observation> observation_from_text(std::string_view text) {
  return parsed(json::from_json<Observation>(text));
}
Parsed<Scenario> scenario_from_value(const nlohmann::json& value) {
  return parsed(json::from_value_ref<Scenario>(value));
}
Parsed<Scenario> scenario_from_text(std::string_view text) { return parsed(json::from_json<Scenario>(text)); }

nlohmann::json knowledge_condition_to_json(const Condition& condition) { return json::to_value(condition); }
nlohmann::json rule_to_value(const Rule& rule) { return json::to_value(rule); }
nlohmann::json model_to_value(const Model& model) { return json::to_value(model); }
nlohmann::json observation_to_value(const Observation& observation) { return json::to_value(observation); }
nlohmann::json trace_entry_to_value(const TraceEntry& entry) { return json::to_value(entry); }
nlohmann::json impact_result_to_value(const Outcome& outcome) { return json::to_value(outcome); }

// These writers append to out without clearing it, which rule_fingerprint relies on to build its
// array around the rule.
void condition_to_text(const Condition& condition, std::string& out) { json::append_json(out, condition); }
void rule_to_text(const Rule& rule, std::string& out) { json::append_json(out, rule); }
void model_to_text(const Model& model, std::string& out) { json::append_json(out, model); }
void observation_to_text(const Observation& observation, std::string& out) { json::append_json(out, observation); }
void scenario_to_text(const Scenario& scenario, std::string& out) { json::append_json(out, scenario); }
void impact_result_to_text(const Outcome& outcome, std::string& out) { json::append_json(out, outcome); }

}  // namespace qv::knowledge
