// Impact models and scenario evaluation: validation, four-valued conditions, forward chaining and every
// budget (the time budget through a clock that moves a little at each reading).

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/corpus.hpp"
#include "knowledge/impact.hpp"
#include "support/knowledge_corpus.hpp"

namespace unit_knowledge_scenario {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
using T = kn::Truth;

namespace {

// Each monotonic reading moves the clock forward by `step`.
class SteppingClock final : public qv::Clock {
 public:
  // A step of zero gives a clock that stands still.
  explicit SteppingClock(std::chrono::microseconds step) : step_(step) {}
  // The wall time is fixed at the same instant that `scenario` uses as its date, and readings do
  // not move it.
  WallTime wall() const override { return WallTime(std::chrono::seconds(tk::kIssuedAt)); }
  // The counter is raised after use, so the first reading is 0 and the n-th is (n - 1) steps. With
  // a step of 1000 µs the third reading returns 2000 µs. Elapsed time thus depends on how often
  // the code asks, not on the speed of the machine.
  Instant monotonic() const override { return Instant(std::chrono::microseconds(readings_++ * step_.count())); }

 private:
  std::chrono::microseconds step_;
  // Mutable because `monotonic` is const in the interface yet has to count; atomic so that
  // readings from several threads would each get their own number.
  mutable std::atomic<long long> readings_{0};
};

// The default clock of these tests. Time never passes on it, so the time budget cannot interfere
// with a test about something else.
const SteppingClock kFrozen{std::chrono::microseconds(0)};

std::string refusal(const kn::KnowledgeResult<kn::Outcome>& r) { return r ? "ok" : r.error().message(); }

// Copies the revision and configuration from the model because evaluation refuses a scenario that
// differs in either. Tests of a refusal start from this valid scenario and change one thing.
kn::Scenario scenario(const kn::Model& m, std::map<std::string, bool> hypotheses = {}) {
  return kn::Scenario{"s-1", m.revision, m.configuration, tk::kIssuedAt, {}, std::move(hypotheses)};
}

// Keeps the model beside the corpus that holds its assertions and proofs, since evaluation needs
// all three.
struct Fixture {
  kn::CorpusBundle corpus;
  kn::Model model;
};

Fixture corpus_with(kn::Model m) {
  tk::CorpusBuilder b;
  // "p-obs" is there for observations to cite. The builder also supplies the assertions that
  // justify the model's rules, as the test that clears them shows.
  b.proof(tk::page_proof("p-obs", "Observation du poste")).model(m);
  Fixture f{b.build(), {}};
  // Taken back from the built corpus rather than from the argument, so evaluation sees the model
  // exactly as the corpus holds it.
  f.model = f.corpus.models.front();
  return f;
}

// Evaluates with only the library visible. The defaults are 100 iterations and a clock that stands
// still, so a test names a limit or a clock only when that is its subject.
kn::KnowledgeResult<kn::Outcome> evaluate(const Fixture& f, const kn::Scenario& s, std::uint32_t limit = 100,
                                          const qv::Clock& clock = kFrozen) {
  return kn::evaluate_scenario_for_model(f.model, s, kn::ScopeFilter::library_only(), f.corpus.assertions,
                                         f.corpus.proofs, limit, clock);
}

// Reduces the one-rule chain to "if a then b is `value`". The rule keeps its id and assertion, so
// `corpus_with` can still justify it. The facts are replaced as well, because a condition or
// target outside them is invalid.
kn::Model single_rule(bool value) {
  kn::Model m = tk::chain_model("m", 1);
  m.facts = {"a", "b"};
  m.rules[0].when = kn::Condition::fact_of("a");
  m.rules[0].target = "b";
  m.rules[0].value = value;
  return m;
}

}  // namespace

TEST(KnowledgeImpact, ConditionTruthTables) {
  // Rows and columns of both tables use this order, so reordering it means reordering the tables.
  const T values[] = {T::kUnknown, T::kTrue, T::kFalse, T::kConflict};
  // Read each value as two marks, "said true" and "said false": unknown has neither and conflict
  // has both. `all` is said true when both sides are, and said false when either is. Unknown with
  // conflict therefore gives false, since only the second mark survives.
  const T all[4][4] = {{T::kUnknown, T::kUnknown, T::kFalse, T::kFalse},
                       {T::kUnknown, T::kTrue, T::kFalse, T::kConflict},
                       {T::kFalse, T::kFalse, T::kFalse, T::kFalse},
                       {T::kFalse, T::kConflict, T::kFalse, T::kConflict}};
  // The mirror image: said true when either side is, said false when both are. Unknown with
  // conflict gives true here, and false with conflict stays a conflict.
  const T any[4][4] = {{T::kUnknown, T::kTrue, T::kUnknown, T::kTrue},
                       {T::kTrue, T::kTrue, T::kTrue, T::kTrue},
                       {T::kUnknown, T::kTrue, T::kFalse, T::kConflict},
                       {T::kTrue, T::kTrue, T::kConflict, T::kConflict}};
  const auto both = {kn::Condition::fact_of("x"), kn::Condition::fact_of("y")};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // `x` picks the row and `y` the column, and every pair is tried in both orders.
      const std::map<std::string, T> state{{"x", values[i]}, {"y", values[j]}};
      EXPECT_EQ(kn::evaluate_condition(kn::Condition::all_of(both), state), all[i][j]) << i << j;
      EXPECT_EQ(kn::evaluate_condition(kn::Condition::any_of(both), state), any[i][j]) << i << j;
    }
  }
  const std::map<std::string, T> state{{"c", T::kConflict}, {"t", T::kTrue}};
  // Negation exchanges the two marks, so a conflict, which has both, is unchanged.
  EXPECT_EQ(kn::evaluate_condition(kn::Condition::not_of(kn::Condition::fact_of("c")), state), T::kConflict);
  EXPECT_EQ(kn::evaluate_condition(kn::Condition::not_of(kn::Condition::fact_of("t")), state), T::kFalse);
  EXPECT_EQ(kn::evaluate_condition(kn::Condition::fact_of("absent"), state), T::kUnknown);
  // Joining gathers evidence about one fact, unlike `all` and `any`, which combine different
  // facts. Opposite evidence is kept as a conflict and neither side wins.
  EXPECT_EQ(kn::join_truth(T::kTrue, T::kFalse), T::kConflict);
}

TEST(KnowledgeImpact, ModelValidation) {
  auto refusal_of = [](const kn::Model& m) {
    auto r = kn::validate_model_rules(m);
    return r ? std::string("ok") : r.error().message();
  };
  const kn::Model base = tk::chain_model("m", 1);
  EXPECT_EQ(refusal_of(base), "ok");
  // A model may have no rules, but it must have at least one fact; the first case of the table
  // shows the refusal.
  kn::Model no_rules = base;
  no_rules.rules.clear();
  no_rules.facts = {"a"};
  EXPECT_EQ(refusal_of(no_rules), "ok");
  struct Case {
    const char* name;
    void (*change)(kn::Model&);
    const char* expected;
  };
  // The 20,001 rules are copies of one another, so their ids repeat too. The size message is the
  // one expected, which means the count is checked before the ids are compared. Where both sides
  // of a limit are tried, they are neighbours: 200 and 201 bytes, 16 and 17 levels, 256 and 257
  // nodes.
  const Case cases[] = {
      {"no fact", [](kn::Model& m) { m.facts.clear(); }, "identité, configuration ou topologie invalide"},
      {"revision 0", [](kn::Model& m) { m.revision = 0; }, "identité, configuration ou topologie invalide"},
      {"129-byte id", [](kn::Model& m) { m.id = std::string(129, 'i'); }, "identité, configuration ou topologie invalide"},
      {"501-byte configuration", [](kn::Model& m) { m.configuration = std::string(501, 'c'); },
       "identité, configuration ou topologie invalide"},
      {"20001 rules", [](kn::Model& m) { m.rules.resize(20'001, m.rules.front()); },
       "identité, configuration ou topologie invalide"},
      {"blank fact", [](kn::Model& m) { m.facts.insert("  "); }, "identité, configuration ou topologie invalide"},
      {"201-byte fact", [](kn::Model& m) { m.facts.insert(std::string(201, 'f')); },
       "identité, configuration ou topologie invalide"},
      {"200-byte fact", [](kn::Model& m) { m.facts.insert(std::string(200, 'f')); }, "ok"},
      {"same rule id", [](kn::Model& m) {
         // The copy gets another assertion, so the rule id is the only thing the two share.
         m.rules.push_back(m.rules.front());
         m.rules.back().assertion_id = "other";
       },
       "règle ou liaison de validation ambiguë"},
      {"same assertion", [](kn::Model& m) {
         // The reverse: the ids differ and the assertion is shared. Each assertion may justify one
         // rule only.
         m.rules.push_back(m.rules.front());
         m.rules.back().id = "other";
       },
       "règle ou liaison de validation ambiguë"},
      {"target outside", [](kn::Model& m) { m.rules.front().target = "z"; }, "règle ou liaison de validation ambiguë"},
      {"empty all", [](kn::Model& m) { m.rules.front().when = kn::Condition::all_of({}); }, "condition vide"},
      {"empty any", [](kn::Model& m) { m.rules.front().when = kn::Condition::any_of({}); }, "condition vide"},
      {"fact outside", [](kn::Model& m) { m.rules.front().when = kn::Condition::fact_of("z"); },
       "condition hors topologie"},
      {"16 nested not", [](kn::Model& m) {
         // Each pass wraps the whole condition once more, so the original fact ends up under 16
         // negations, the deepest nesting accepted.
         for (int i = 0; i < 16; ++i) m.rules.front().when = kn::Condition::not_of(m.rules.front().when);
       },
       "ok"},
      {"17 nested not", [](kn::Model& m) {
         for (int i = 0; i < 17; ++i) m.rules.front().when = kn::Condition::not_of(m.rules.front().when);
       },
       "Budget dépassé"},
      {"256 nodes", [](kn::Model& m) {
         // The `all` node counts too: 1 + 255 facts = 256 nodes.
         m.rules.front().when = kn::Condition::all_of(std::vector<kn::Condition>(255, kn::Condition::fact_of("f0")));
       },
       "ok"},
      {"257 nodes", [](kn::Model& m) {
         m.rules.front().when = kn::Condition::all_of(std::vector<kn::Condition>(256, kn::Condition::fact_of("f0")));
       },
       "Budget dépassé"},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so no change leaks into the next one.
    kn::Model m = base;
    c.change(m);
    EXPECT_EQ(refusal_of(m), c.expected) << c.name;
  }
}

TEST(KnowledgeImpact, ChainingToAFixedPoint) {
  // A model without rules: one iteration, complete.
  kn::Model bare = tk::chain_model("bare", 0);
  auto none = evaluate(corpus_with(bare), scenario(bare));
  ASSERT_TRUE(none) << refusal(none);
  EXPECT_TRUE(none->complete);
  EXPECT_EQ(none->iterations, 1u);

  const Fixture fire = corpus_with(single_rule(true));
  auto fired = evaluate(fire, scenario(fire.model, {{"a", true}}));
  ASSERT_TRUE(fired) << refusal(fired);
  EXPECT_EQ(fired->facts.at("b"), T::kTrue);
  // The first iteration fires the rule and the second finds nothing new. That last idle pass is
  // what proves the fixed point, and it is counted.
  EXPECT_EQ(fired->iterations, 2u);
  EXPECT_TRUE(fired->complete);
  ASSERT_EQ(fired->trace.size(), 1u);
  EXPECT_EQ(fired->trace[0].condition, T::kTrue);
  EXPECT_EQ(fired->trace[0].proofs.size(), 1u);
  EXPECT_TRUE(fired->limitations.empty());

  // A hypothesis on the target holds against the rule; the firing is still traced.
  auto held = evaluate(fire, scenario(fire.model, {{"a", true}, {"b", false}}));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->facts.at("b"), T::kFalse);
  EXPECT_EQ(held->trace.size(), 1u);

  // An observation against the rule's value: conflict.
  const Fixture against = corpus_with(single_rule(false));
  auto s = scenario(against.model, {{"a", true}});
  // The window ends exactly at the scenario's date and still counts, so the end is inclusive. The
  // observation says true and the rule concludes false.
  s.observations = {kn::Observation{"b", true, tk::kIssuedAt - 10, tk::kIssuedAt, "p-obs"}};
  auto conflict = evaluate(against, s);
  ASSERT_TRUE(conflict) << refusal(conflict);
  EXPECT_EQ(conflict->facts.at("b"), T::kConflict);
  EXPECT_EQ(conflict->limitations,
            std::vector<std::string>{"Preuves contradictoires : aucune conclusion opérationnelle sur les états concernés."});

  // Observations outside their window are ignored; two counting ones of opposite values conflict.
  auto windows = scenario(against.model);
  // The first starts one unit after the scenario's date and is ignored. The second is valid for
  // that single instant and the third ends on it, so both count, and true against false gives the
  // conflict.
  windows.observations = {kn::Observation{"a", true, tk::kIssuedAt + 1, tk::kIssuedAt + 5, "p-obs"},
                          kn::Observation{"a", true, tk::kIssuedAt, tk::kIssuedAt, "p-obs"},
                          kn::Observation{"a", false, tk::kIssuedAt - 5, tk::kIssuedAt, "p-obs"}};
  auto windowed = evaluate(against, windows);
  ASSERT_TRUE(windowed);
  EXPECT_EQ(windowed->facts.at("a"), T::kConflict);
  // Searched for rather than compared as a whole list, because the conflict in this scenario
  // brings a limitation of its own.
  EXPECT_NE(std::find(windowed->limitations.begin(), windowed->limitations.end(),
                      "Certaines observations ne sont pas valides à la date du scénario."),
            windowed->limitations.end());

  // Two rules feeding each other from nothing: no change at the first iteration.
  kn::Model loop = tk::chain_model("loop", 2);
  loop.facts = {"a", "b"};
  loop.rules[0].when = kn::Condition::fact_of("a");
  loop.rules[0].target = "b";
  loop.rules[1].when = kn::Condition::fact_of("b");
  loop.rules[1].target = "a";
  auto looped = evaluate(corpus_with(loop), scenario(loop));
  ASSERT_TRUE(looped);
  EXPECT_TRUE(looped->complete);
  // Both facts stay unknown, so the first pass is already idle: a cycle of rules cannot create a
  // truth by itself.
  EXPECT_EQ(looped->iterations, 1u);
  EXPECT_EQ(looped->limitations,
            std::vector<std::string>{"Topologie, conditions ou observations insuffisantes pour certains états."});
}

TEST(KnowledgeImpact, NinetyNineRuleChainCompletesAndAHundredDoesNot) {
  const kn::Model m99 = tk::chain_model("m99", 99);
  auto done = evaluate(corpus_with(m99), scenario(m99, {{"f0", true}}));
  ASSERT_TRUE(done) << refusal(done);
  EXPECT_TRUE(done->complete);
  // Each iteration carries the truth one link further: 99 firings and one idle pass make exactly
  // the limit of 100.
  EXPECT_EQ(done->iterations, 100u);
  EXPECT_EQ(done->facts.at("f99"), T::kTrue);
  EXPECT_EQ(done->trace.size(), 99u);

  const kn::Model m100 = tk::chain_model("m100", 100);
  auto cut = evaluate(corpus_with(m100), scenario(m100, {{"f0", true}}));
  ASSERT_TRUE(cut) << refusal(cut);
  // A hundred links would need 101 passes. Without the idle one there is no proof that the state
  // is final, so the run is incomplete.
  EXPECT_FALSE(cut->complete);
  EXPECT_EQ(cut->iterations, 100u);
  EXPECT_TRUE(cut->trace.empty());
  EXPECT_EQ(cut->facts.at("f0"), T::kTrue);
  // `f1` was derivable in the first pass, yet it is reported as unknown. When a budget runs out,
  // all derived facts and the trace are discarded and only what the scenario supplied remains.
  EXPECT_EQ(cut->facts.at("f1"), T::kUnknown);
  EXPECT_EQ(cut->facts.at("f100"), T::kUnknown);
  // Byte order: "Budget…" before "Topologie…".
  EXPECT_EQ(cut->limitations, (std::vector<std::string>{
                                  "Budget de convergence atteint : résultats dérivés indéterminés.",
                                  "Topologie, conditions ou observations insuffisantes pour certains états."}));
}

TEST(KnowledgeImpact, EveryBudgetQualifiesTheAnswer) {
  // Work: k × N above 2,000,000 stops before iteration k (N = 5,000 conditions of five nodes: k ≤ 80).
  kn::Model wide = tk::chain_model("wide", 5'000);
  // One `all` over four single facts makes five nodes, so a pass over 5,000 rules costs 25,000
  // units. Eighty passes cost exactly 2,000,000, which is allowed; the 81st would bring it to
  // 2,025,000.
  for (auto& rule : wide.rules) rule.when = kn::Condition::all_of({rule.when, rule.when, rule.when, rule.when});
  auto wide_fixture = corpus_with(wide);
  // The iteration limit is raised to 1000 because the default of 100 is too close to the 80 passes
  // under test.
  auto work = evaluate(wide_fixture, scenario(wide, {{"f0", true}}), 1000);
  ASSERT_TRUE(work) << refusal(work);
  EXPECT_FALSE(work->complete);
  EXPECT_EQ(work->iterations, 80u);
  EXPECT_EQ(work->limitations.front(), "Budget de convergence atteint : résultats dérivés indéterminés.");

  // Time: a clock that moves 1 ms a reading passes 0.5 s within the justification of 5,000 rules.
  const SteppingClock slow{std::chrono::microseconds(1000)};
  auto timed = evaluate(wide_fixture, scenario(wide, {{"f0", true}}), 100, slow);
  ASSERT_TRUE(timed);
  EXPECT_FALSE(timed->complete);
  // Zero iterations show that time ran out while the rules were being justified, before any
  // chaining.
  EXPECT_EQ(timed->iterations, 0u);
  EXPECT_EQ(timed->limitations, (std::vector<std::string>{
                                    "Budget de temps atteint : résultats dérivés indéterminés.",
                                    "Topologie, conditions ou observations insuffisantes pour certains états."}));
  // …and within the iterations when justification ends in time.
  const kn::Model m50 = tk::chain_model("m50", 50);
  // At 300 µs a reading, half a second takes about 1,667 readings: more than justifying 50 rules
  // uses, fewer than the whole chain needs.
  const SteppingClock medium{std::chrono::microseconds(300)};
  auto late = evaluate(corpus_with(m50), scenario(m50, {{"f0", true}}), 100, medium);
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->complete);
  // The exact count depends on how often the clock is read, so only the fact that chaining had
  // begun is checked.
  EXPECT_GT(late->iterations, 0u);
  EXPECT_EQ(late->limitations.front(), "Budget de temps atteint : résultats dérivés indéterminés.");

  // Proofs: 16,777,216 units; each rule's assertion costs 2048 + 8000 bytes here.
  kn::Model costly = tk::chain_model("costly", 2000);
  tk::CorpusBuilder b;
  // Every rule's assertion cites this one long proof, and its text is charged again for each rule.
  // At 10,048 units apiece, 1,669 rules fit in the budget and 2,000 do not.
  b.proof(tk::page_proof("p-long", std::string(8000, 'x'))).model(costly, "p-long");
  const Fixture heavy{b.build(), b.build().models.front()};
  auto proofs = evaluate(heavy, scenario(costly, {{"f0", true}}));
  ASSERT_TRUE(proofs) << refusal(proofs);
  EXPECT_EQ(proofs->iterations, 0u);
  EXPECT_EQ(proofs->limitations.front(), "Budget de preuves atteint : résultats dérivés indéterminés.");

  // A rule without its assertion: no chaining at all, and the model is said to be incomplete.
  Fixture missing = corpus_with(single_rule(true));
  // The model still names its assertion, but the corpus no longer has it. The rule therefore stays
  // in the model without justification.
  missing.corpus.assertions.clear();
  auto unjustified = evaluate(missing, scenario(missing.model, {{"a", true}}));
  ASSERT_TRUE(unjustified);
  EXPECT_EQ(unjustified->iterations, 0u);
  EXPECT_FALSE(unjustified->complete);
  // The condition holds, yet nothing is derived: the unjustified rule does not fire.
  EXPECT_EQ(unjustified->facts.at("b"), T::kUnknown);
  EXPECT_EQ(unjustified->limitations,
            (std::vector<std::string>{
                "Des règles ne disposent pas de preuves validées accessibles.",
                "Modèle incomplet : une règle non justifiée pourrait modifier ou contredire les conséquences.",
                "Topologie, conditions ou observations insuffisantes pour certains états."}));
}

TEST(KnowledgeImpact, InputRefusals) {
  const Fixture f = corpus_with(single_rule(true));
  struct Case {
    const char* name;
    void (*change)(kn::Scenario&);
    const char* expected;
  };
  // The configuration is compared byte for byte, so one added space counts as another
  // configuration. Observations and hypotheses may only name the model's own facts, here "a" and
  // "b".
  const Case cases[] = {
      {"configuration by one byte", [](kn::Scenario& s) { s.configuration += " "; },
       "modèle inaccessible ou version/configuration différente"},
      {"another revision", [](kn::Scenario& s) { s.model_revision = 2; },
       "modèle inaccessible ou version/configuration différente"},
      {"blank id", [](kn::Scenario& s) { s.id = " "; }, "identifiant de scénario invalide"},
      {"observation outside", [](kn::Scenario& s) { s.observations = {{"z", true, 0, 1, "p-obs"}}; },
       "observation hors topologie"},
      {"observation without proof", [](kn::Scenario& s) { s.observations = {{"a", true, 0, 1, "nope"}}; },
       "preuve d’observation inaccessible"},
      {"hypothesis outside", [](kn::Scenario& s) { s.hypotheses = {{"z", true}}; }, "hypothèse hors topologie"},
  };
  for (const Case& c : cases) {
    // Starts again from a valid scenario, so each refusal has a single cause.
    auto s = scenario(f.model);
    c.change(s);
    EXPECT_EQ(refusal(evaluate(f, s)), c.expected) << c.name;
  }
  // The values just outside the accepted range of iteration limits; the work budget test above
  // runs with 1000.
  EXPECT_EQ(refusal(evaluate(f, scenario(f.model), 0)), "Budget dépassé");
  EXPECT_EQ(refusal(evaluate(f, scenario(f.model), 1001)), "Budget dépassé");
  // The proof of an observation must lie in the evaluation's perimeter.
  auto s = scenario(f.model);
  s.observations = {{"a", true, 0, tk::kIssuedAt, "p-obs"}};
  // Calls the evaluation that takes an explicit scope. The filter lets the library be read, so the
  // proof is found, but the scenario is evaluated for the project. Being readable is not enough:
  // the proof must belong to the same perimeter.
  EXPECT_EQ(refusal(kn::evaluate_scenario(f.model, s, tk::project_scope(),
                                          kn::ScopeFilter::library_and_project(tk::kOrganization, tk::kProject),
                                          f.corpus.assertions, f.corpus.proofs, 100, kFrozen)),
            "observation d’un autre périmètre");
}

}  // namespace unit_knowledge_scenario
