// Entity and assertion checks, assertion admission and proof-set choice, candidate mentions and
// resolutions, and the validation of a whole corpus.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/corpus.hpp"
#include "knowledge/proof.hpp"
#include "support/knowledge_corpus.hpp"

namespace unit_knowledge_admission {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;

namespace {

// Turns a result into text so that one EXPECT_EQ covers both outcomes: "ok" on success, otherwise
// the exact message. A refusal for the wrong reason then fails the test just as a missing refusal
// does.
std::string refusal(const kn::KnowledgeResult<void>& r) { return r ? "ok" : r.error().message(); }

// The key is taken from the proof's own id, so key and id agree in tables built here. emplace
// keeps the first entry, so a second proof with the same id would be dropped silently.
kn::ProofTable table(std::initializer_list<kn::Proof> proofs) {
  kn::ProofTable t;
  for (const auto& p : proofs) t.emplace(p.id, p);
  return t;
}

}  // namespace

TEST(KnowledgeAdmission, EntityAndAssertionShapes) {
  auto entity = tk::entity("e", "Relais CV12");
  EXPECT_EQ(refusal(kn::check_entity(entity)), "ok");
  struct EntityCase {
    void (*change)(kn::Entity&);
    bool ok;
  };
  // The label limit is shown from both sides: 200 bytes pass, 201 do not. A label of spaces counts
  // as empty, and so does an installation holding just a no-break space, so the blank check goes
  // beyond ASCII. An id of 129 bytes is too long.
  const EntityCase entity_cases[] = {
      {[](kn::Entity& e) { e.kind = "Instance"; }, false},
      {[](kn::Entity& e) { e.label = "   "; }, false},
      {[](kn::Entity& e) { e.label = std::string(200, 'l'); }, true},
      {[](kn::Entity& e) { e.label = std::string(201, 'l'); }, false},
      {[](kn::Entity& e) { e.installation = "\u00a0"; }, false},
      {[](kn::Entity& e) { e.id = std::string(129, 'i'); }, false},
  };
  // Rows work on a fresh copy, so one change never carries into the next. The refusals share one
  // message, which means a failing row tells which input was misjudged but not which rule judged
  // it.
  for (const auto& c : entity_cases) {
    auto e = entity;
    c.change(e);
    EXPECT_EQ(refusal(kn::check_entity(e)), c.ok ? "ok" : "identité ou nature d’entité invalide");
  }

  auto a = tk::assertion("a", "s", "t", "feeds", {{"p"}});
  struct AssertionCase {
    void (*change)(kn::Assertion&);
    bool ok;
  };
  // The refused sizes are one past a round number: 21 proof sets, 21 proofs in one set, 41
  // conditions, 2001 bytes in a condition, 81 bytes in a relation. A proof set with no proof is
  // refused too, even next to a good one.
  const AssertionCase assertion_cases[] = {
      {[](kn::Assertion& x) { x.technical_rule_sha = "x"; }, true},
      {[](kn::Assertion& x) {
         // The digest "x" is accepted in the row above under the relation "feeds". Changing the
         // relation as well shows that a documentaryReference must not carry a rule digest.
         x.relation = "documentaryReference";
         x.technical_rule_sha = "x";
       },
       false},
      {[](kn::Assertion& x) { x.proof_sets.assign(21, {"p"}); }, false},
      {[](kn::Assertion& x) { x.proof_sets.push_back({}); }, false},
      {[](kn::Assertion& x) { x.proof_sets = {std::vector<std::string>(21, "p")}; }, false},
      {[](kn::Assertion& x) { x.conditions.assign(41, "c"); }, false},
      {[](kn::Assertion& x) { x.conditions = {std::string(2001, 'c')}; }, false},
      {[](kn::Assertion& x) { x.relation = std::string(81, 'r'); }, false},
  };
  for (const auto& c : assertion_cases) {
    auto x = a;
    c.change(x);
    EXPECT_EQ(refusal(kn::check_assertion(x)), c.ok ? "ok" : "assertion invalide ou trop volumineuse");
  }
}

TEST(KnowledgeAdmission, AnApprovalHoldsOnlyWhileContentAndProofsAreThoseReviewed) {
  // Both proofs belong to the assertion's single proof set, so a change to either one has to undo
  // the approval.
  const auto proofs = table({tk::page_proof("A", "texte A"), tk::page_proof("B", "texte B")});
  auto a = tk::assertion("a", "s", "t", "feeds", {{"A", "B"}});
  tk::review(a, proofs);
  // The baseline must be admitted first; otherwise the refusals below could come from some
  // unrelated defect in the assertion.
  ASSERT_TRUE(kn::admit_assertion(a, proofs));

  // Content and recorded fingerprints stay as reviewed here, so the status alone causes the
  // refusal.
  for (auto status : {kn::ReviewStatus::kProposed, kn::ReviewStatus::kRejected, kn::ReviewStatus::kRevalidate}) {
    auto x = a;
    x.status = status;
    EXPECT_FALSE(kn::admit_assertion(x, proofs));
  }
  auto extra = a;
  // "C" is cited by no proof set. An entry too many refuses the assertion, so the reviewed proofs
  // must match the cited ones exactly and not merely cover them.
  extra.reviewed_proofs["C"] = "x";
  EXPECT_FALSE(kn::admit_assertion(extra, proofs));
  auto changed_content = a;
  // The condition is added after the review and no new review follows, so the approval no longer
  // describes this content.
  changed_content.conditions = {"si voie libre"};
  EXPECT_FALSE(kn::admit_assertion(changed_content, proofs));

  // One bound of one proof moved: not admitted until the review records the new fingerprint.
  auto moved = proofs;
  moved.at("B").bounds[2] = 10.5;
  // The assertion still carries the review made against the old table. Proof A is unchanged, yet
  // the mismatch on B is enough to refuse.
  EXPECT_FALSE(kn::admit_assertion(a, moved));
  auto again = a;
  tk::review(again, moved);
  EXPECT_TRUE(kn::admit_assertion(again, moved));
  // An invalid proof is never admitted, even when reviewed as it is.
  auto invalid = proofs;
  invalid.at("A").page = 0;
  auto reviewed_invalid = a;
  tk::review(reviewed_invalid, invalid);
  EXPECT_FALSE(kn::admit_assertion(reviewed_invalid, invalid));
}

TEST(KnowledgeAdmission, TheFirstVisibleCompleteProofSetJustifies) {
  const auto other = kn::Scope::project_scope("o", "p");
  // B is the one proof outside the library, so the set {A, B} is complete only for a filter that
  // also allows project "p" of organisation "o". The set {C} needs the library alone.
  const auto proofs = table({tk::page_proof("A", "a"), tk::page_proof("B", "b", other), tk::page_proof("C", "c")});
  auto a = tk::assertion("a", "s", "t", "feeds", {{"A", "B"}, {"C"}});
  tk::review(a, proofs);
  // Joins the proof ids in the order returned. "none" keeps an absent set apart from an empty one,
  // which would give an empty string.
  auto ids = [](const std::optional<std::vector<kn::Proof>>& set) {
    std::string out;
    if (set)
      for (const auto& p : *set) out += p.id;
    return set ? out : "none";
  };
  // B is hidden from this filter, so the first set is skipped as a whole and not cut down to A.
  // The choice falls to the second set.
  EXPECT_EQ(ids(kn::admitted_proof_set(a, kn::ScopeFilter::library_only(), proofs)), "C");
  // Both sets are complete for this filter, and the order in the assertion decides: the first one
  // wins.
  EXPECT_EQ(ids(kn::admitted_proof_set(a, kn::ScopeFilter::library_and_project("o", "p"), proofs)), "AB");
  // An assertion whose own scope is refused has no justification.
  auto private_assertion = a;
  private_assertion.scope = other;
  // The review is repeated after the scope change so that a stale approval cannot explain the
  // result. C is visible to the library filter, yet nothing is returned, because the assertion's
  // own scope is tested as well.
  tk::review(private_assertion, proofs);
  EXPECT_EQ(ids(kn::admitted_proof_set(private_assertion, kn::ScopeFilter::library_only(), proofs)), "none");

  // Scope filter: library flag, and exact (organisation, project) pairs.
  EXPECT_TRUE(kn::scope_allowed(kn::ScopeFilter::library_only(), kn::Scope::library_scope()));
  EXPECT_FALSE(kn::scope_allowed(kn::ScopeFilter::library_only(), other));
  // The project names differ only in case, "P" against "p", and that is enough to refuse: the
  // comparison is exact.
  EXPECT_FALSE(kn::scope_allowed(kn::ScopeFilter::library_and_project("o", "P"), other));

  // Proof cost: 2048 + text bytes per present proof, 1024 per missing one.
  auto missing = tk::assertion("m", "s", "t", "feeds", {{"A", "Z"}});
  // A is present with a text of one byte and Z is not in the table, which gives 2048 + 1 + 1024 =
  // 3073. The assertion was never reviewed, so the cost does not depend on admission.
  EXPECT_EQ(kn::assertion_proof_cost(missing, proofs), 2048u + 1 + 1024u);
}

TEST(KnowledgeAdmission, ProofValidity) {
  struct Case {
    const char* name;
    void (*change)(kn::Proof&);
    bool valid;
  };
  // Makes a valid record proof out of a page proof. The lambda captures nothing, so it converts to
  // the plain function pointer of a table row and can also be called directly further down.
  auto record = [](kn::Proof& p) {
    p.scope = kn::Scope::project_scope("o", "p");
    p.method = "record";
    p.page = 0;
    p.bounds = {0, 0, 0, 0};
    // The file id must equal the version id in the locator set on the next line; a row below shows
    // that a difference in case alone is refused.
    p.file_id = "v";
    p.record = kn::RecordLocator{"v", "/inputs/a", 0, 0};
  };
  // Rows start from a valid page proof. A digest is 64 hexadecimal digits in either case, and a
  // text holds up to 8000 bytes. Bounds must be finite, not negative, and have the first corner no
  // later than the second. Negative zero passes because it compares equal to zero, while NaN has
  // to be refused although it compares false with everything.
  const Case cases[] = {
      {"page 1, zero bounds", [](kn::Proof& p) { p.bounds = {0, 0, 0, 0}; }, true},
      {"page 0", [](kn::Proof& p) { p.page = 0; }, false},
      {"method record without locator", [](kn::Proof& p) { p.method = "record"; }, false},
      {"record proof", record, true},
      {"record in the library", [](kn::Proof& p) {
         // The method, page, bounds and matching ids follow the accepted record proof, but the
         // scope stays the library's. A record proof must belong to a project.
         p.method = "record";
         p.page = 0;
         p.bounds = {0, 0, 0, 0};
         p.file_id = "v";
         p.record = kn::RecordLocator{"v", "/a", 0, 0};
       },
       false},
      {"locator version in another case", [](kn::Proof& p) {
         p.scope = kn::Scope::project_scope("o", "p");
         p.method = "record";
         p.page = 0;
         p.bounds = {0, 0, 0, 0};
         p.file_id = "v";
         p.record = kn::RecordLocator{"V", "/a", 0, 0};
       },
       false},
      {"uppercase digest", [](kn::Proof& p) { p.source_sha = std::string(64, 'F'); }, true},
      {"63 digits", [](kn::Proof& p) { p.source_sha = std::string(63, 'a'); }, false},
      {"a g", [](kn::Proof& p) { p.source_sha = std::string(63, 'a') + "g"; }, false},
      {"8000 bytes", [](kn::Proof& p) { p.text = std::string(8000, 'x'); }, true},
      {"8001 bytes", [](kn::Proof& p) { p.text = std::string(8001, 'x'); }, false},
      {"first corner after the second", [](kn::Proof& p) { p.bounds = {1, 0, 0.5, 1}; }, false},
      {"negative zero", [](kn::Proof& p) { p.bounds[0] = -0.0; }, true},
      {"negative bound", [](kn::Proof& p) { p.bounds[0] = -0.1; }, false},
      {"infinite bound", [](kn::Proof& p) { p.bounds[2] = INFINITY; }, false},
      {"NaN bound", [](kn::Proof& p) { p.bounds[2] = NAN; }, false},
      {"unknown method", [](kn::Proof& p) { p.method = "scan"; }, false},
      {"edition revision 0", [](kn::Proof& p) { p.edition_revision = 0; }, false},
  };
  for (const Case& c : cases) {
    auto p = tk::page_proof("p", "t");
    c.change(p);
    EXPECT_EQ(kn::is_valid_proof(p).has_value(), c.valid) << c.name;
  }
  auto p = tk::page_proof("p", "t");
  record(p);
  // A field path starts with a slash, contains no "#" and holds at most 300 bytes, slash included:
  // 1 + 299 passes, 1 + 300 does not.
  for (auto [field, valid] : std::vector<std::pair<std::string, bool>>{
           {std::string("/") + std::string(299, 'f'), true}, {std::string("/") + std::string(300, 'f'), false},
           {"a", false}, {"", false}, {"/a#b", false}}) {
    auto q = p;
    q.record->field = field;
    EXPECT_EQ(kn::is_valid_proof(q).has_value(), valid) << field;
  }
  // The highest part number is 4095, so 4096 values are possible counting from 0.
  for (auto [part, valid] : std::vector<std::pair<std::uint32_t, bool>>{{4095, true}, {4096, false}}) {
    auto q = p;
    q.record->part = part;
    EXPECT_EQ(kn::is_valid_proof(q).has_value(), valid) << part;
  }
  auto early = p;
  early.record->archived_at = -1;
  EXPECT_FALSE(kn::is_valid_proof(early));
  auto long_id = p;
  long_id.file_id = std::string(129, 'v');
  // Both ids change together, because a mismatch would refuse the proof by itself. Length is then
  // the sole difference: 129 bytes are refused, and 128 pass after pop_back.
  long_id.record->version_id = long_id.file_id;
  EXPECT_FALSE(kn::is_valid_proof(long_id));
  long_id.file_id.pop_back();
  long_id.record->version_id = long_id.file_id;
  EXPECT_TRUE(kn::is_valid_proof(long_id));
}

TEST(KnowledgeMentions, CandidatesOfAProofText) {
  // Writes a mention as literal@start-end. The end lies one past the last byte, so "CV12" starting
  // at 7 ends at 11.
  auto literals = [](const std::string& text) {
    std::vector<std::string> out;
    for (const auto& m : kn::candidate_mentions(tk::page_proof("p", text))) {
      out.push_back(m.literal + "@" + std::to_string(m.start) + "-" + std::to_string(m.end));
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(literals("Relais CV12 du poste"), (V{"CV12@7-11"}));
  // Offsets count UTF-8 bytes: "ÉTÉ" is 2 + 1 + 2 bytes long and runs from 21 to 26. Left out are
  // the mixed-case word "Voie", the single letter "A" and the bare number "12".
  EXPECT_EQ(literals("VOIE Voie A A1 X+ 12 ÉTÉ"), (V{"VOIE@0-4", "A1@12-14", "X+@15-17", "ÉTÉ@21-26"}));
  // A word of capitals without a digit may have 12 letters. The 13-letter word is skipped
  // entirely, not shortened, and the next one starts at 13 + 1 = 14.
  EXPECT_EQ(literals("ABCDEFGHIJKLM ABCDEFGHIJKL"), (V{"ABCDEFGHIJKL@14-26"}));
  EXPECT_EQ(literals("Été CV12"), (V{"CV12@6-10"}));
  // The mathematical minus sign takes three bytes and does not split the word, so the mention is 2
  // + 3 + 2 = 7 bytes long.
  EXPECT_EQ(literals("CV−12"), (V{"CV−12@0-7"}));
  // With a digit in it, a lowercase word qualifies too, up to 64 bytes in total. The next line is
  // one byte longer and yields no mention.
  EXPECT_EQ(literals(std::string(63, 'a') + "1"), (V{std::string(63, 'a') + "1@0-64"}));
  EXPECT_TRUE(literals(std::string(64, 'a') + "1").empty());
  const auto twice = kn::candidate_mentions(tk::page_proof("p", "CV12 et CV12"));
  ASSERT_EQ(twice.size(), 2u);
  // Proof and literal are the same for both mentions and only the position differs, so the
  // position must enter into the id.
  EXPECT_NE(twice[0].id, twice[1].id);
}

TEST(KnowledgeMentions, AResolutionMustStillFitItsProof) {
  auto proof = tk::page_proof("p", "Relais CV12 du poste");
  tk::CorpusBuilder corpus;
  corpus.proof(proof).entity(tk::entity("e", "Relais"));
  const auto& b = corpus.bundle();
  const auto filter = kn::ScopeFilter::library_only();
  const auto good = tk::resolve(proof, "CV12", "e");
  // The check returns a pointer, with null as the refusal. This accepted case proves that the rows
  // below fail because of their own change.
  ASSERT_NE(kn::is_valid_resolution(good, filter, b.entities, b.proofs), nullptr);

  struct Case {
    const char* name;
    void (*change)(kn::Resolution&);
  };
  // Rows spoil a single field of the good resolution. Position, literal and id are separate rows
  // because the mention must agree with the proof text in all three.
  const Case cases[] = {
      {"no entity", [](kn::Resolution& r) { r.entity_id.reset(); }},
      {"revision 0", [](kn::Resolution& r) { r.revision = 0; }},
      {"no actor", [](kn::Resolution& r) { r.actor.clear(); }},
      {"older fingerprint", [](kn::Resolution& r) { r.proof_fingerprint = std::string(64, '0'); }},
      {"start off by one", [](kn::Resolution& r) { r.mention.start += 1; }},
      {"another literal", [](kn::Resolution& r) { r.mention.literal = "CV13"; }},
      {"another id", [](kn::Resolution& r) { r.mention.id = std::string(64, '0'); }},
  };
  for (const Case& c : cases) {
    auto r = good;
    c.change(r);
    EXPECT_EQ(kn::is_valid_resolution(r, filter, b.entities, b.proofs), nullptr) << c.name;
  }
  // A library entity resolved from a project proof is refused even when both scopes are allowed.
  auto project_proof = tk::page_proof("p", "Relais CV12 du poste", kn::Scope::project_scope("o", "q"));
  kn::ProofTable proofs{{"p", project_proof}};
  // The resolution is made from the project proof itself, so its fingerprint and position fit.
  // What remains to refuse it is the difference in scope between proof and entity.
  EXPECT_EQ(kn::is_valid_resolution(tk::resolve(project_proof, "CV12", "e"),
                                    kn::ScopeFilter::library_and_project("o", "q"), b.entities, proofs),
            nullptr);
}

TEST(KnowledgeCorpus, ValidationRefusals) {
  tk::CorpusBuilder builder;
  const auto proof = tk::page_proof("p1", "Le poste P1 alimente CV12");
  builder.proof(proof)
      .entity(tk::entity("e1", "Poste P1"))
      .entity(tk::entity("e2", "CV12"))
      .assertion(tk::assertion("a1", "e1", "e2", "feeds", {{"p1"}}))
      .resolution(tk::resolve(proof, "CV12", "e2"))
      .model(tk::chain_model("m1", 2));
  // The rows below edit copies of this bundle, so it must contain at least one of everything they
  // touch: proof, entities, assertion, resolution and model.
  const kn::CorpusBundle valid = builder.build();
  ASSERT_EQ(refusal(kn::validate_knowledge_bundle(valid)), "ok");

  struct Case {
    const char* name;
    void (*change)(kn::CorpusBundle&);
    const char* expected;
  };
  // Validity lasts at most 30 days: 30 × 86,400 = 2,592,000 seconds pass, one more does not, and a
  // period of zero is refused. The expected messages matter because they show which check stopped
  // the bundle.
  const Case cases[] = {
      {"30 days exactly", [](kn::CorpusBundle& b) { b.expires_at = b.issued_at + 2'592'000; }, "ok"},
      {"30 days and a second", [](kn::CorpusBundle& b) { b.expires_at = b.issued_at + 2'592'001; },
       "paquet connaissances invalide"},
      {"no validity", [](kn::CorpusBundle& b) { b.expires_at = b.issued_at; }, "paquet connaissances invalide"},
      {"schema 1 with resolutions", [](kn::CorpusBundle& b) { b.schema = 1; }, "paquet connaissances invalide"},
      {"schema 1 without", [](kn::CorpusBundle& b) {
         // Schema 1 is still accepted, provided that the bundle has no mentions. The row above
         // keeps them and is refused.
         b.schema = 1;
         b.mentions.clear();
       },
       "ok"},
      {"schema 3", [](kn::CorpusBundle& b) { b.schema = 3; }, "paquet connaissances invalide"},
      {"another library", [](kn::CorpusBundle& b) { b.library = "x"; }, "paquet connaissances invalide"},
      {"version 0", [](kn::CorpusBundle& b) { b.version = 0; }, "paquet connaissances invalide"},
      {"too many entities", [](kn::CorpusBundle& b) {
         // These 10,000 come on top of the entities already present and so exceed the limit. The
         // empty entities would also fail their own check, so the header message shows that the
         // count is tested first.
         for (int i = 0; i < 10'000; ++i) b.entities.emplace("z" + std::to_string(i), kn::Entity{});
       },
       "paquet connaissances invalide"},
      {"proof under another key", [](kn::CorpusBundle& b) {
         // The copy keeps the id "p1" but is stored under "p0". A key that differs from the
         // proof's id is reported with the same message as a proof outside the library.
         auto p = b.proofs.at("p1");
         b.proofs.emplace("p0", p);
       },
       "preuve privée dans bibliothèque"},
      {"project proof", [](kn::CorpusBundle& b) { b.proofs.at("p1").scope = kn::Scope::project_scope("o", "p"); },
       "preuve privée dans bibliothèque"},
      {"invalid proof before a private entity", [](kn::CorpusBundle& b) {
         // Two faults at once fix the order of the checks: the proof's message is expected, so
         // proofs are examined before entities.
         b.proofs.at("p1").page = 0;
         b.entities.at("e1").scope = kn::Scope::project_scope("o", "p");
       },
       "preuve invalide"},
      {"private entity", [](kn::CorpusBundle& b) { b.entities.at("e1").scope = kn::Scope::project_scope("o", "p"); },
       "entité privée dans bibliothèque"},
      {"bad entity", [](kn::CorpusBundle& b) { b.entities.at("e1").kind = "x"; }, "identité ou nature d’entité invalide"},
      {"assertion to nowhere", [](kn::CorpusBundle& b) { b.assertions.at("a1").target = "e9"; },
       "assertion non validée ou preuve obsolète"},
      {"proposed assertion", [](kn::CorpusBundle& b) { b.assertions.at("a1").status = kn::ReviewStatus::kProposed; },
       "assertion non validée ou preuve obsolète"},
      {"changed proof", [](kn::CorpusBundle& b) { b.proofs.at("p1").text += "."; },
       "assertion non validée ou preuve obsolète"},
      {"same mention twice", [](kn::CorpusBundle& b) { b.mentions.push_back(b.mentions.front()); },
       "mention non résolue ou preuve modifiée"},
      {"mention without entity", [](kn::CorpusBundle& b) { b.mentions.front().entity_id.reset(); },
       "mention non résolue ou preuve modifiée"},
      {"model twice", [](kn::CorpusBundle& b) { b.models.push_back(b.models.front()); },
       "modèle non couvert par les validations"},
      {"rule without technical digest", [](kn::CorpusBundle& b) {
         auto& rule_assertion = b.assertions.at("a-m1-0");
         // The assertion has to stay acceptable in itself for the model check to be reached. A
         // documentaryReference may not carry a digest, so relation and digest change together.
         rule_assertion.relation = "documentaryReference";
         rule_assertion.technical_rule_sha.reset();
         // The content has changed, so the approval is renewed; without this the bundle would be
         // refused earlier, for an assertion that is no longer validated.
         qv::test::knowledge::review(rule_assertion, b.proofs);
       },
       "modèle non couvert par les validations"},
      {"invalid model", [](kn::CorpusBundle& b) { b.models.front().revision = 0; },
       "identité, configuration ou topologie invalide"},
  };
  for (const Case& c : cases) {
    auto b = valid;
    c.change(b);
    EXPECT_EQ(refusal(kn::validate_knowledge_bundle(b)), c.expected) << c.name;
  }
  // The five tables are emptied together, since an assertion or mention left behind would refer to
  // entries that are gone. A bundle without any content is valid.
  kn::CorpusBundle empty = valid;
  empty.entities.clear();
  empty.assertions.clear();
  empty.proofs.clear();
  empty.models.clear();
  empty.mentions.clear();
  EXPECT_EQ(refusal(kn::validate_knowledge_bundle(empty)), "ok");
}

// Each header row on both sides. At its cap a table passes the header and is refused further on by the first
// entry the filler makes (which shows the header accepted it); one entry more is the header refusal, before any
// entry is looked at.
TEST(KnowledgeCorpus, EachHeaderRowAtItsLimitThenOneBeyond) {
  tk::CorpusBuilder builder;
  const auto proof = tk::page_proof("p1", "Le poste P1 alimente CV12");
  builder.proof(proof)
      .entity(tk::entity("e1", "Poste P1"))
      .entity(tk::entity("e2", "CV12"))
      .assertion(tk::assertion("a1", "e1", "e2", "feeds", {{"p1"}}))
      .resolution(tk::resolve(proof, "CV12", "e2"))
      .model(tk::chain_model("m1", 2));
  const kn::CorpusBundle valid = builder.build();
  ASSERT_EQ(refusal(kn::validate_knowledge_bundle(valid)), "ok");
  const std::string header = "paquet connaissances invalide";

  // Fillers sort after the valid entries ("z…") and fail their own entry check.
  auto fill = [](auto& map, std::size_t total, auto value) {
    // The loop runs on the size of the map and not on i, so it stops at exactly the requested
    // total however many valid entries were there before.
    for (std::size_t i = 0; map.size() < total; ++i) map.emplace("z" + std::to_string(i), value);
  };
  struct Cap {
    const char* name;
    std::size_t limit;
    // std::function is needed here because some of the lambdas capture fill, which a plain
    // function pointer as in the earlier tables cannot hold.
    std::function<void(kn::CorpusBundle&, std::size_t)> grow;
    std::string at_limit;
  };
  // Models and mentions are vectors, so resize leaves the valid entries in front and appends
  // default ones behind them. As in the maps, the refusal at the limit then comes from a filler.
  const Cap caps[] = {
      {"entities", 10'000, [&](kn::CorpusBundle& b, std::size_t n) { fill(b.entities, n, kn::Entity{}); },
       "identité ou nature d’entité invalide"},
      {"assertions", 20'000, [&](kn::CorpusBundle& b, std::size_t n) { fill(b.assertions, n, kn::Assertion{}); },
       "assertion invalide ou trop volumineuse"},
      {"proofs", 100'000, [&](kn::CorpusBundle& b, std::size_t n) { fill(b.proofs, n, kn::Proof{}); },
       "preuve invalide"},
      {"models", 1'000, [](kn::CorpusBundle& b, std::size_t n) { b.models.resize(n, kn::Model{}); },
       "identité, configuration ou topologie invalide"},
      {"mentions", 10'000, [](kn::CorpusBundle& b, std::size_t n) { b.mentions.resize(n, kn::Resolution{}); },
       "mention non résolue ou preuve modifiée"},
  };
  for (const Cap& c : caps) {
    auto at = valid;
    c.grow(at, c.limit);
    EXPECT_EQ(refusal(kn::validate_knowledge_bundle(at)), c.at_limit) << c.name;
    // Growth starts again from the valid bundle, so the two sizes do not depend on each other.
    auto beyond = valid;
    c.grow(beyond, c.limit + 1);
    EXPECT_EQ(refusal(kn::validate_knowledge_bundle(beyond)), header) << c.name;
  }

  struct Row {
    const char* name;
    std::function<void(kn::CorpusBundle&)> change;
    std::string expected;
  };
  // These rows complete the lower edges: schema 0 is refused, version and corpus version start at
  // 1, and one second of validity is enough. Mentions are optional under schema 2, whereas schema
  // 1 forbids them.
  const Row rows[] = {
      {"another kind", [](kn::CorpusBundle& b) { b.kind = "quentrovia-knowledgf"; }, header},
      {"schema 2 without resolutions", [](kn::CorpusBundle& b) { b.mentions.clear(); }, "ok"},
      {"schema 0", [](kn::CorpusBundle& b) { b.schema = 0; }, header},
      {"version 1", [](kn::CorpusBundle& b) { b.version = 1; }, "ok"},
      {"corpus version 1", [](kn::CorpusBundle& b) { b.corpus_version = 1; }, "ok"},
      {"corpus version 0", [](kn::CorpusBundle& b) { b.corpus_version = 0; }, header},
      {"expiry before issue", [](kn::CorpusBundle& b) { b.expires_at = b.issued_at - 1; }, header},
      {"one second of validity", [](kn::CorpusBundle& b) { b.expires_at = b.issued_at + 1; }, "ok"},
  };
  for (const Row& r : rows) {
    auto b = valid;
    r.change(b);
    EXPECT_EQ(refusal(kn::validate_knowledge_bundle(b)), r.expected) << r.name;
  }
}

}  // namespace unit_knowledge_admission
