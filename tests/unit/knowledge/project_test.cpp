// Project bindings: validity, applicability, the evaluation of a bound model and the check of a whole
// publication against the corpus.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/project.hpp"
#include "support/knowledge_corpus.hpp"

namespace unit_knowledge_project {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;

namespace {

// Flattens a result to one string, so a table row can state an accepted case ("ok") and a refusal
// by its exact message in the same column.
std::string refusal(const kn::KnowledgeResult<void>& r) { return r ? "ok" : r.error().message(); }

const qv::ManualClock kClock;

// A corpus with one two-fact model (a gives b), a project proof and an applicable binding.
struct Bound {
  // model() returns a reference to the first model held here, so the corpus must contain at least
  // one model and must outlive whatever keeps that reference.
  kn::CorpusBundle corpus;
  kn::ProofTable table;  // corpus and project proofs
  kn::Proof project_proof;
  kn::Binding binding;
  kn::ScopeFilter filter = kn::ScopeFilter::library_and_project(tk::kOrganization, tk::kProject);

  // The order matters: the corpus comes first because the table starts as a copy of its proofs,
  // and the binding comes last because tk::reviewed_binding receives the model, the corpus and a
  // table that already holds pp-1.
  Bound() {
    kn::Model m = tk::chain_model("m", 1);
    // The generated model is reshaped so that its one rule reads "a gives b". An observation of a
    // is then enough to conclude b, which the evaluation test relies on.
    m.facts = {"a", "b"};
    m.rules[0].when = kn::Condition::fact_of("a");
    m.rules[0].target = "b";
    tk::CorpusBuilder b;
    b.model(m);
    corpus = b.build();
    project_proof = tk::page_proof("pp-1", "Installation relevée", tk::project_scope());
    // This is a copy. A test that edits the table later leaves corpus.proofs as it was built.
    table = corpus.proofs;
    table.emplace(project_proof.id, project_proof);
    // The binding cites pp-1 twice, once as its own proof and once through its observation of a.
    // That observation begins 100 before kIssuedAt and ends at kExpiresAt, so a is observed at the
    // default evaluation instant.
    binding = tk::reviewed_binding("b-1", model(), corpus, table, {"pp-1"},
                                   {kn::Observation{"a", true, tk::kIssuedAt - 100, tk::kExpiresAt, "pp-1"}});
  }
  const kn::Model& model() const { return corpus.models.front(); }
  // Runs the decision with the fixture's own model, assertions, table and filter, so a test varies
  // just the binding and the instant. An edit to the table of a fixture therefore changes the
  // answer for an untouched binding.
  bool applicable(const kn::Binding& b, std::int64_t at = tk::kIssuedAt) const {
    return kn::decide_applicability(b, model(), corpus.assertions, table, filter, at);
  }
  // The binding changed and reviewed again (its fingerprints follow the change).
  kn::Binding rereviewed(kn::Binding b) const {
    // Works on its own copy and renews both kinds of fingerprint: that of the content and that of
    // each cited proof. Status, actor and review time stay as they were. A case that changes the
    // content needs this, otherwise the stale fingerprint would refuse the binding before the rule
    // under test could decide.
    b.reviewed_content = kn::binding_fingerprint(b);
    b.reviewed_proofs.clear();
    // The map is rebuilt from nothing, so a proof that is no longer cited leaves no entry behind.
    // A cited id that is missing from the table is skipped and stays without a reviewed
    // fingerprint.
    for (const auto& id : kn::binding_proof_ids(b))
      if (auto p = table.find(id); p != table.end()) b.reviewed_proofs[id] = kn::proof_fingerprint(p->second);
    return b;
  }
};

}  // namespace

TEST(KnowledgeProject, BindingValidityAndFingerprint) {
  const Bound s;
  ASSERT_EQ(refusal(kn::validate_binding(s.binding)), "ok");
  auto big_revision = s.binding;
  // The value is 2^63, one more than a signed 64-bit integer can hold. An unsigned revision can
  // carry it, but validation refuses it.
  big_revision.revision = 9223372036854775808u;
  EXPECT_EQ(refusal(kn::validate_binding(big_revision)), "liaison d’installation invalide");
  auto upper = s.binding;
  // The inner cast is required: std::toupper has undefined behaviour for a negative value other
  // than EOF, and plain char may be signed.
  for (char& c : upper.model_fingerprint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(refusal(kn::validate_binding(upper)), "ok");
  EXPECT_FALSE(s.applicable(upper));  // the comparison is exact
  // The lambdas capture nothing, so they convert to plain function pointers and fit in one vector.
  // Each one breaks a single rule on a fresh copy: duplicate proof ids, no proof id, a validity
  // that ends before it starts, an empty project, an observation that ends before it was made.
  for (auto change : std::vector<void (*)(kn::Binding&)>{
           [](kn::Binding& b) { b.proof_ids = {"x", "x"}; }, [](kn::Binding& b) { b.proof_ids.clear(); },
           [](kn::Binding& b) { b.valid_until = b.valid_from - 1; }, [](kn::Binding& b) { b.scope.project.clear(); },
           [](kn::Binding& b) { b.observations[0].valid_until = b.observations[0].observed_at - 1; }}) {
    auto b = s.binding;
    change(b);
    EXPECT_FALSE(kn::validate_binding(b));
  }

  // The proof set: proofIds and observation proofs, distinct and sorted.
  auto shared = s.binding;
  // pp-1 is now named three times, once here and once by each of the two identical observations,
  // yet appears once in the set. z has no proof in the table and is still listed, since the
  // function reads the binding alone.
  shared.proof_ids = {"z", "pp-1"};
  shared.observations.push_back(shared.observations[0]);
  EXPECT_EQ(kn::binding_proof_ids(shared), (std::set<std::string>{"pp-1", "z"}));

  // The review fields are outside the fingerprint; the order of proofIds is inside.
  const std::string fp = kn::binding_fingerprint(shared);
  // All five review fields change and the fingerprint must not. If one of them entered it,
  // recording a review would invalidate the very content that was reviewed.
  auto reviewed = shared;
  reviewed.status = kn::ReviewStatus::kRejected;
  reviewed.actor = "autre";
  reviewed.reviewed_at = 1;
  reviewed.reviewed_content.reset();
  reviewed.reviewed_proofs.clear();
  EXPECT_EQ(kn::binding_fingerprint(reviewed), fp);
  std::swap(shared.proof_ids[0], shared.proof_ids[1]);
  EXPECT_NE(kn::binding_fingerprint(shared), fp);
}

TEST(KnowledgeProject, ApplicabilityTable) {
  const Bound s;
  ASSERT_TRUE(s.applicable(s.binding));
  // The end of validity is inclusive: kExpiresAt itself is still applicable and the next instant
  // is not.
  EXPECT_TRUE(s.applicable(s.binding, tk::kExpiresAt));
  EXPECT_FALSE(s.applicable(s.binding, tk::kExpiresAt + 1));

  // Each change receives the whole fixture rather than a binding, because some rows need
  // rereviewed() to renew the fingerprints. It returns a new binding and leaves the shared fixture
  // untouched.
  struct Case {
    const char* name;
    kn::Binding (*change)(const Bound&);
    bool applicable;
  };
  const Case cases[] = {
      {"proposed", [](const Bound& x) { auto b = x.binding; b.status = kn::ReviewStatus::kProposed; return b; }, false},
      {"revalidate", [](const Bound& x) { auto b = x.binding; b.status = kn::ReviewStatus::kRevalidate; return b; },
       false},
      {"no actor", [](const Bound& x) { auto b = x.binding; b.actor.reset(); return b; }, false},
      {"observation after the review", [](const Bound& x) {
         auto b = x.binding;
         // One past the review time is refused, while the next row accepts equality: a review can
         // cover an observation made at the same instant but not a later one. Both rows renew the
         // fingerprints, so the time alone separates them.
         b.observations[0].observed_at = *b.reviewed_at + 1;
         return x.rereviewed(b);
       },
       false},
      {"observation at the review", [](const Bound& x) {
         auto b = x.binding;
         b.observations[0].observed_at = *b.reviewed_at;
         return x.rereviewed(b);
       },
       true},
      {"one reviewed proof more", [](const Bound& x) { auto b = x.binding; b.reviewed_proofs["other"] = "x"; return b; },
       false},
      {"reviewed proof changed", [](const Bound& x) { auto b = x.binding; b.reviewed_proofs["pp-1"] = "x"; return b; },
       false},
      {"fact outside the model", [](const Bound& x) {
         auto b = x.binding;
         // The model knows a and b. The fingerprints are renewed, so the refusal comes from the
         // unknown fact and not from changed content.
         b.observations[0].fact = "z";
         return x.rereviewed(b);
       },
       false},
      {"content changed without review", [](const Bound& x) { auto b = x.binding; b.configuration = "autre"; return b; },
       false},
      {"library proof", [](const Bound& x) {
         auto b = x.binding;
         // p-model exists in the table but comes from the corpus. The observations are cleared as
         // well, because the remaining one would bring pp-1 back into the proof set and a project
         // proof would be cited again.
         b.proof_ids = {"p-model"};
         b.observations.clear();
         return x.rereviewed(b);
       },
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.applicable(c.change(s)), c.applicable) << c.name;

  // A record proof archived after the review.
  Bound r;
  // The page proof is turned into a record proof field by field: the method, page 0, zero bounds,
  // and a locator whose version id equals file_id. These parts go together, and a half-converted
  // proof would be invalid for another reason than its archive time.
  kn::Proof record = tk::page_proof("rec", "tension : 48 V", tk::project_scope());
  record.method = "record";
  record.page = 0;
  record.bounds = {0, 0, 0, 0};
  record.file_id = "v-1";
  record.record = kn::RecordLocator{"v-1", "/inputs/tension", 0, tk::kIssuedAt + 1};
  r.table.emplace(record.id, record);
  auto with_record = r.binding;
  with_record.proof_ids.push_back("rec");
  EXPECT_FALSE(r.applicable(r.rereviewed(with_record)));
  // The archive time moves back by one, to kIssuedAt. The binding is then reviewed again, so that
  // its stored fingerprint matches the edited proof and the archive time is what decides.
  r.table.at("rec").record->archived_at = tk::kIssuedAt;
  EXPECT_TRUE(r.applicable(r.rereviewed(with_record)));

  // Changing the corpus support of the model removes the reference fingerprint.
  Bound changed;
  // The binding does not cite p-model, so its own content and reviewed proofs still match. It
  // stops being applicable because the text supporting the model has changed.
  changed.table.at("p-model").text += " modifié";
  EXPECT_FALSE(changed.applicable(changed.binding));

  // A model with no rules has a reference fingerprint and can be applicable.
  kn::Model bare = tk::chain_model("bare", 0);
  // The empty assertions and proofs are enough here: with no rules there is nothing that needs
  // support, and the function still returns a fingerprint.
  EXPECT_TRUE(kn::reference_fingerprint(bare, {}, {}, kn::ScopeFilter::library_only()));
}

TEST(KnowledgeProject, EvaluationPacksTheOutcome) {
  const Bound s;
  // Both trailing lists are empty, so the scenario itself supplies no fact. Whatever is known in
  // the outcome must come from the binding.
  const kn::Scenario scenario{"s-1", 1, "config-A", tk::kIssuedAt, {}, {}};
  auto applicable = kn::evaluate_applicability(s.binding, s.model(), scenario, s.filter, s.corpus.assertions, s.table,
                                               kClock);
  ASSERT_TRUE(applicable) << applicable.error().message();
  EXPECT_TRUE(applicable->applicability_established);
  EXPECT_EQ(applicable->outcome.facts.at("b"), kn::Truth::kTrue);  // from the binding's observation of a
  EXPECT_EQ(applicable->observations.size(), 1u);
  EXPECT_EQ(applicable->observation_proofs.size(), 1u);
  EXPECT_EQ(applicable->applicability_proofs.front().id, "pp-1");
  EXPECT_EQ(applicable->limitations, std::vector<std::string>{std::string(kn::kLimitApplicable)});
  EXPECT_EQ(applicable->binding_fingerprint, kn::binding_fingerprint(s.binding));

  auto proposed = s.binding;
  proposed.status = kn::ReviewStatus::kProposed;
  // A binding that is well formed but not applicable is a successful result, not an error. Its
  // facts are unknown, its trace and proof lists are empty, and its limitation text tells the
  // caller why nothing was concluded.
  auto not_applicable =
      kn::evaluate_applicability(proposed, s.model(), scenario, s.filter, s.corpus.assertions, s.table, kClock);
  ASSERT_TRUE(not_applicable);
  EXPECT_FALSE(not_applicable->applicability_established);
  for (const auto& [fact, truth] : not_applicable->outcome.facts) EXPECT_EQ(truth, kn::Truth::kUnknown) << fact;
  EXPECT_TRUE(not_applicable->outcome.trace.empty());
  EXPECT_TRUE(not_applicable->observations.empty());
  EXPECT_TRUE(not_applicable->observation_proofs.empty());
  EXPECT_TRUE(not_applicable->applicability_proofs.empty());
  EXPECT_EQ(not_applicable->limitations, std::vector<std::string>{std::string(kn::kLimitNotApplicable)});

  auto observed = scenario;
  // The binding is still applicable here. The call is refused because the scenario carries an
  // observation of its own: an observed state must come through a binding, and the message directs
  // the user to a hypothesis instead.
  observed.observations = {kn::Observation{"a", true, 0, tk::kExpiresAt, "pp-1"}};
  auto refused = kn::evaluate_applicability(s.binding, s.model(), observed, s.filter, s.corpus.assertions, s.table, kClock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "État constaté sans liaison validée : utiliser une hypothèse de scénario");
  // The same valid binding is out of reach under a library-only filter, as its scope is a project.
  // This gives an error, unlike the proposed binding above, which gives an empty evaluation.
  auto unreachable = kn::evaluate_applicability(s.binding, s.model(), scenario, kn::ScopeFilter::library_only(),
                                                s.corpus.assertions, s.table, kClock);
  EXPECT_EQ(unreachable.error().message(), "contexte inaccessible");
  auto invalid = s.binding;
  // An invalid binding is reported with the message of validate_binding, so it is not confused
  // with one that is merely not applicable.
  invalid.proof_ids.clear();
  EXPECT_EQ(kn::evaluate_applicability(invalid, s.model(), scenario, s.filter, s.corpus.assertions, s.table, kClock)
                .error()
                .message(),
            "liaison d’installation invalide");
}

TEST(KnowledgeProject, BundleCheckRefusals) {
  const Bound s;
  // The accepted starting point, with one binding and one proof. The rows below count on these
  // sizes and on begin() being that single entry.
  const kn::ProjectBundle valid = tk::project_bundle(s.corpus, {s.binding}, {s.project_proof});
  ASSERT_EQ(refusal(kn::check_project_bundle(valid, s.corpus)), "ok");

  struct Case {
    const char* name;
    void (*change)(kn::ProjectBundle&);
    const char* expected;
  };
  // The messages also fix the order of the checks. An overlong organisation is reported before the
  // proofs that no longer match it, and a missing model before the review that its changed id has
  // made stale.
  const Case cases[] = {
      {"no bindings, no proofs", [](kn::ProjectBundle& b) {
         b.bindings.clear();
         b.proofs.clear();
       },
       "ok"},
      {"one proof, no binding", [](kn::ProjectBundle& b) { b.bindings.clear(); }, "preuve privée sans liaison publiée"},
      {"issued before the corpus", [](kn::ProjectBundle& b) {
         // The end is recomputed so that the period remains exactly 30 days (30 × 86,400 =
         // 2,592,000 seconds). Without this, the earlier start could also break the limit on
         // length, which the next row tests.
         b.issued_at -= 1;
         b.expires_at = b.issued_at + 2'592'000;
       },
       "paquet de chantier incompatible"},  // issued before the corpus
      {"30 days and a second", [](kn::ProjectBundle& b) { b.expires_at = b.issued_at + 2'592'001; },
       "paquet de chantier incompatible"},
      {"no validity", [](kn::ProjectBundle& b) { b.expires_at = b.issued_at; }, "paquet de chantier incompatible"},
      {"after the corpus", [](kn::ProjectBundle& b) { b.expires_at += 1; }, "paquet de chantier incompatible"},
      {"other kind", [](kn::ProjectBundle& b) { b.kind = "x"; }, "paquet de chantier incompatible"},
      {"schema 2", [](kn::ProjectBundle& b) { b.schema = 2; }, "paquet de chantier incompatible"},
      {"version 0", [](kn::ProjectBundle& b) { b.version = 0; }, "paquet de chantier incompatible"},
      {"another corpus", [](kn::ProjectBundle& b) { b.reference_version += 1; }, "paquet de chantier incompatible"},
      {"257 bindings", [](kn::ProjectBundle& b) {
         // With the binding already present this makes 257. The fillers are empty, but the count
         // is refused before their content is examined.
         for (int i = 0; i < 256; ++i) b.bindings.emplace("z" + std::to_string(i), kn::Binding{});
       },
       "paquet de chantier incompatible"},
      {"4097 proofs", [](kn::ProjectBundle& b) {
         // 1 + 4,096 = 4,097 proofs, again refused on the count and not as invalid proofs.
         for (int i = 0; i < 4096; ++i) b.proofs.emplace("z" + std::to_string(i), kn::Proof{});
       },
       "paquet de chantier incompatible"},
      {"library scope", [](kn::ProjectBundle& b) { b.scope = kn::Scope::library_scope(); }, "périmètre de chantier requis"},
      {"long organisation", [](kn::ProjectBundle& b) { b.scope.organization = std::string(129, 'o'); },
       "périmètre invalide"},
      {"invalid proof", [](kn::ProjectBundle& b) { b.proofs.begin()->second.page = 0; }, "preuve invalide"},
      {"proof of another project", [](kn::ProjectBundle& b) { b.proofs.begin()->second.scope.project = "autre"; },
       "preuve d’un autre périmètre ou identité ambiguë"},
      {"proof under another key", [](kn::ProjectBundle& b) {
         auto p = b.proofs.begin()->second;
         // The copy is valid and keeps its id pp-1, but it is filed under pp-0. A key must equal
         // the id of its proof.
         b.proofs.emplace("pp-0", p);
       },
       "preuve d’un autre périmètre ou identité ambiguë"},
      {"corpus proof id", [](kn::ProjectBundle& b) {
         auto p = b.proofs.begin()->second;
         // Id and key agree this time, so what remains is the clash with the corpus proof of the
         // same id. Project proofs may not reuse a corpus identifier.
         p.id = "p-model";
         b.proofs.emplace("p-model", p);
       },
       "preuve d’un autre périmètre ou identité ambiguë"},
      {"missing model", [](kn::ProjectBundle& b) { b.bindings.begin()->second.model_id = "autre"; },
       "modèle de référence absent"},
      {"proposed binding", [](kn::ProjectBundle& b) { b.bindings.begin()->second.status = kn::ReviewStatus::kProposed; },
       "liaison non validée ou à revalider"},
      {"reviewed after issue", [](kn::ProjectBundle& b) { b.bindings.begin()->second.reviewed_at = b.issued_at + 1; },
       "liaison non validée ou à revalider"},
      // The accepted side of each header row: the check goes on to the first filler or to the proofs.
      {"256 bindings", [](kn::ProjectBundle& b) {
         // The loop stops on the size, not on i, so it reaches the limit exactly whatever the
         // bundle held before. i has to advance to give new keys: emplace ignores an existing key
         // and the size would stop growing.
         for (int i = 0; b.bindings.size() < 256; ++i) b.bindings.emplace("z" + std::to_string(i), kn::Binding{});
       },
       "modèle de référence absent"},
      {"4096 proofs", [](kn::ProjectBundle& b) {
         // At exactly 4,096 the message changes from the bundle's to the proof's, which shows that
         // the count was accepted.
         for (int i = 0; b.proofs.size() < 4096; ++i) b.proofs.emplace("z" + std::to_string(i), kn::Proof{});
       },
       "preuve invalide"},
      {"another corpus version", [](kn::ProjectBundle& b) { b.corpus_version += 1; }, "paquet de chantier incompatible"},
      {"one second of validity", [](kn::ProjectBundle& b) { b.expires_at = b.issued_at + 1; }, "ok"},
      {"organisation of 128 bytes", [](kn::ProjectBundle& b) { b.scope.organization = std::string(128, 'o'); },
       "preuve d’un autre périmètre ou identité ambiguë"},
      {"project of 128 bytes", [](kn::ProjectBundle& b) { b.scope.project = std::string(128, 'p'); },
       "preuve d’un autre périmètre ou identité ambiguë"},
      {"project of 129 bytes", [](kn::ProjectBundle& b) { b.scope.project = std::string(129, 'p'); },
       "périmètre invalide"},
      {"empty organisation", [](kn::ProjectBundle& b) { b.scope.organization.clear(); }, "périmètre invalide"},
      {"empty project", [](kn::ProjectBundle& b) { b.scope.project.clear(); }, "périmètre invalide"},
      {"reviewed at issue", [](kn::ProjectBundle& b) { b.bindings.begin()->second.reviewed_at = b.issued_at; }, "ok"},
      {"never reviewed", [](kn::ProjectBundle& b) { b.bindings.begin()->second.reviewed_at.reset(); },
       "liaison non validée ou à revalider"},
      {"binding of another project", [](kn::ProjectBundle& b) { b.bindings.begin()->second.scope.project = "autre"; },
       "liaison non validée ou à revalider"},
      {"binding under another key", [](kn::ProjectBundle& b) {
         // The copy must be taken before clear(), which destroys the original. The binding then
         // sits under b-0 while its id is still b-1.
         auto binding = b.bindings.begin()->second;
         b.bindings.clear();
         b.bindings.emplace("b-0", binding);
       },
       "liaison non validée ou à revalider"},
  };
  for (const Case& c : cases) {
    // Each row starts from a new copy, so the changes never add up.
    auto b = valid;
    c.change(b);
    EXPECT_EQ(refusal(kn::check_project_bundle(b, s.corpus)), c.expected) << c.name;
  }
  // The corpus is validated first, with its own message.
  auto broken = s.corpus;
  // The bundle is the valid one, so the message can come from the corpus alone.
  broken.version = 0;
  EXPECT_EQ(refusal(kn::check_project_bundle(valid, broken)), "paquet connaissances invalide");
}

}  // namespace unit_knowledge_project
