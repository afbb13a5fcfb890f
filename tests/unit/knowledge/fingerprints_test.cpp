// The knowledge fingerprints are external formats: publishers compute them too. They must equal an
// independent recomputation (tests/fixtures/knowledge/fingerprints.py: Python's json and hashlib) of the
// same records.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "knowledge/corpus.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/project.hpp"
#include "knowledge/proof.hpp"

namespace unit_knowledge_fingerprints {
namespace kn = qv::knowledge;

namespace {

// The digests the script printed when these tests were written; the script is run again when python3 is
// present, so a change on either side shows.
const std::map<std::string, std::string> kExpected = {
    {"proof_page", "5ac7e28bc6a8e2163e064db75c25ea5ac689438ccd27234af6c469d2a4c28aad"},
    {"proof_record", "80ae25961a7e4476f6ce4f2adae609975d691960f7c59e16735921ccaa62e266"},
    {"model", "0b61e0f3c5ed21d9a827ee71a6b1ed58f97c3a7d0546a068a506c0bc4d7dd6ba"},
    {"rule_1", "f5efbf1af3f0f4cf098bdb0d8d5d111d3f75a6147b1ec6fcfa58e09ac743d233"},
    {"rule_2", "bbad303c24e64f268e1136c0ad8f3ab3906eea42028d468b10e106c1319446a7"},
    {"assertion_1", "604f871af4d8e133cecbbb7b6cbf362db8fe1dd8d2aee630bd8f46a8ddb7e4ba"},
    {"assertion_content", "7b90e9d4bd3269835d3bbea75502d243d5f3461e154516d6109ff0475853f7fa"},
    {"reference", "6365547dd49933e93f51ecd4052db4e65717782ac569d0ce3e3d9c77def8d762"},
    {"binding", "f36357819ef3826ad11be438141121bcdd7991a9dd5e803e7a313aff66c04284"},
    {"mention", "e42e858876a69d45bf7c28ded29162caf8c0d2fc7f8971117f295eb2510ca3ee"},
};

// The accented letter in the project id makes the scope depend on how text outside ASCII is
// encoded.
kn::Scope project() { return kn::Scope::project_scope("org-1", "chantier-é"); }

kn::Proof page_proof() {
  kn::Proof p;
  p.id = "p-1";
  p.file_id = "file-1";
  p.source_sha = std::string(64, 'a');
  p.document_revision = 3;
  p.edition_id = "édition-1";
  p.edition_revision = 2;
  p.extraction_revision = "x-1";
  p.page = 4;
  p.bounds = {0, 1, 10, 20};
  // Collects the characters on which JSON writers tend to differ: quotes, a newline, a tab,
  // accents, a typographic apostrophe, a backslash, a control character and a slash. The space
  // after \x01 also ends the hexadecimal escape.
  p.text = "Relais \"CV12\"\n\tà l’arrêt \\ \x01 /";
  p.method = "ocr";
  return p;
}

// The counterpart of page_proof: it has a project scope and a record locator, leaves the bounds at
// their defaults, uses page 0 and gives the source digest in upper case. Together the two cover
// both shapes of proof.
kn::Proof record_proof() {
  kn::Proof p;
  p.id = "p-2";
  p.scope = project();
  p.file_id = "v-1";
  p.source_sha = std::string(64, 'B');
  p.document_revision = 1;
  p.edition_id = "v-1";
  p.edition_revision = 1;
  p.extraction_revision = "ite-record-fields-1";
  p.page = 0;
  p.text = "tension : 48 V";
  p.method = "record";
  p.record = kn::RecordLocator{"v-1", "/inputs/tension", 2, 1700000000};
  return p;
}

// The source of the model, rule, reference and binding digests. Its rules use all_of, any_of,
// not_of and fact_of, and end in different flags, so each of those forms reaches the serialised
// text.
kn::Model model() {
  kn::Model m;
  m.id = "modèle-1";
  m.revision = 7;
  m.configuration = "config A";
  // Deliberately not in sorted order: the digest must not depend on how the facts are listed.
  m.facts = {"c", "b", "a"};
  m.rules.push_back(kn::Rule{"r1", "a-1",
                             kn::Condition::all_of({kn::Condition::fact_of("a"),
                                                    kn::Condition::not_of(kn::Condition::fact_of("b"))}),
                             "b", true});
  m.rules.push_back(kn::Rule{"r2", "a-2", kn::Condition::any_of({kn::Condition::fact_of("b")}), "c", false});
  return m;
}

// Computes each digest under the name used in kExpected. The order matters because digests feed
// one another: the model's goes into the rules, a rule's into its assertion, the assertions into
// the reference, and the model's and the reference into the binding. One changed format can
// therefore make several names fail; start with the earliest.
std::map<std::string, std::string> computed() {
  std::map<std::string, std::string> out;
  const kn::Proof page = page_proof();
  out["proof_page"] = kn::proof_fingerprint(page);
  out["proof_record"] = kn::proof_fingerprint(record_proof());
  const kn::Model m = model();
  const std::string model_fp = kn::model_fingerprint(m);
  out["model"] = model_fp;
  out["rule_1"] = kn::rule_fingerprint(m.rules[0], model_fp);
  out["rule_2"] = kn::rule_fingerprint(m.rules[1], model_fp);

  kn::ProofTable proofs{{"p-1", page}};
  kn::AssertionMap assertions;
  // Assertion i carries the digest of rule i, and its id, "a-1" or "a-2", is the one that rule
  // names.
  for (std::size_t i = 0; i < 2; ++i) {
    kn::Assertion a;
    a.id = "a-" + std::to_string(i + 1);
    a.revision = 1;
    a.source = "e-1";
    a.target = "e-2";
    a.relation = "feeds";
    a.proof_sets = {{"p-1"}};
    a.conditions = {"si voie libre"};
    a.technical_rule_sha = kn::rule_fingerprint(m.rules[i], model_fp);
    a.status = kn::ReviewStatus::kValidated;
    // Taken once the content is filled in. Changing the conditions afterwards would leave a
    // reviewed digest that no longer describes the assertion; the status and reviewed fields are
    // not covered, so they can be set on either side of this line.
    a.reviewed_content = kn::assertion_content_fingerprint(a);
    a.reviewed_proofs = {{"p-1", kn::proof_fingerprint(page)}};
    if (i == 0) out["assertion_1"] = *a.reviewed_content;
    assertions.emplace(a.id, a);
  }
  const auto reference = kn::reference_fingerprint(m, assertions, proofs, kn::ScopeFilter::library_only());
  // If no reference can be computed, the word "absent" takes its place, and the failure shows as
  // an ordinary digest mismatch instead of a read of an empty optional.
  out["reference"] = reference.value_or("absent");

  kn::Assertion other;
  other.id = "a-9";
  // The largest unsigned value would come out wrong if it passed through a signed 64-bit integer
  // or a double on its way to the text.
  other.revision = UINT64_MAX;
  other.source = "e-1";
  other.target = "e-2";
  other.relation = "documentaryReference";
  other.scope = project();
  // Two sets, one of them with two proofs, so that the nesting is part of what is compared.
  other.proof_sets = {{"p-1", "p-2"}, {"p-3"}};
  out["assertion_content"] = kn::assertion_content_fingerprint(other);

  kn::Binding b;
  b.id = "b-1";
  b.revision = 2;
  b.scope = project();
  b.installation_id = "installation-1";
  b.installation_fingerprint = std::string(64, 'c');
  b.model_id = m.id;
  b.model_fingerprint = model_fp;
  b.reference_fingerprint = out["reference"];
  b.configuration = "config A";
  b.valid_from = 5;
  b.valid_until = 1000;
  // Listed out of order, so the two sides must agree on how the proof ids are ordered.
  b.proof_ids = {"p-2", "p-1"};
  b.observations = {kn::Observation{"a", true, 10, 20, "p-2"}};
  b.actor = "ignored by the fingerprint";
  out["binding"] = kn::binding_fingerprint(b);

  // The proof text holds CV12 once. Were it not found, the key would be missing and at() in the
  // test would throw, so the loss cannot pass unnoticed.
  for (const kn::Mention& mention : kn::candidate_mentions(page))
    if (mention.literal == "CV12") out["mention"] = mention.id;
  return out;
}

}  // namespace

TEST(KnowledgeFingerprints, EqualAnIndependentRecomputation) {
  const auto mine = computed();
  // Compared before the script is started, so the stored digests are checked even on a machine
  // without python3.
  for (const auto& [name, digest] : kExpected) EXPECT_EQ(mine.at(name), digest) << name;

  const std::string command = std::string("python3 ") + QV_FIXTURES_DIR + "/knowledge/fingerprints.py 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  // popen starts a shell, so a missing python3 normally shows up not here but as a non-zero status
  // from pclose below.
  if (pipe == nullptr) GTEST_SKIP() << "python3 is not available";
  std::string output;
  char buffer[4096];
  // The output is read to its end before pclose, since a child still writing to a full pipe would
  // otherwise block.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose comes first in the condition so that it runs whatever the output was, and the child is
  // waited for in both cases.
  if (pclose(pipe) != 0 || output.empty()) GTEST_SKIP() << "python3 is not available";
  const auto python = nlohmann::json::parse(output);
  for (const auto& [name, digest] : kExpected) EXPECT_EQ(python.at(name).get<std::string>(), mine.at(name)) << name;
}

TEST(KnowledgeFingerprints, CoverWhatTheyClaimToCover) {
  const kn::Proof base = page_proof();
  const std::string fp = kn::proof_fingerprint(base);
  kn::Proof moved = base;
  // The next double above 20 is the smallest possible move, so this fails if coordinates are
  // rounded when they are written.
  moved.bounds[3] = std::nextafter(20.0, 21.0);
  EXPECT_NE(kn::proof_fingerprint(moved), fp);
  kn::Proof spaced = base;
  // One trailing space must count: the text is not trimmed before hashing.
  spaced.text += " ";
  EXPECT_NE(kn::proof_fingerprint(spaced), fp);

  // The review fields are outside the content fingerprint; the scope and conditions are inside.
  kn::Assertion a;
  a.id = "a";
  a.proof_sets = {{"p-1"}};
  const std::string content = kn::assertion_content_fingerprint(a);
  a.status = kn::ReviewStatus::kValidated;
  // Placeholder values are enough, since the point is that the review fields do not influence the
  // digest at all.
  a.reviewed_content = "x";
  a.reviewed_proofs = {{"p-1", "y"}};
  EXPECT_EQ(kn::assertion_content_fingerprint(a), content);
  a.conditions = {"c"};
  EXPECT_NE(kn::assertion_content_fingerprint(a), content);

  // Facts in another order give the same model; rules in another order do not.
  kn::Model m = model();
  kn::Model same = m;
  same.facts = {"a", "b", "c"};
  EXPECT_EQ(kn::model_fingerprint(m), kn::model_fingerprint(same));
  kn::Model swapped = m;
  // The rules themselves are unchanged; just their positions differ.
  std::swap(swapped.rules[0], swapped.rules[1]);
  EXPECT_NE(kn::model_fingerprint(swapped), kn::model_fingerprint(m));
  // A rule's digest also takes in the digest of its model, so the same rule gets a new one as soon
  // as anything covered in the model changes.
  EXPECT_NE(kn::rule_fingerprint(m.rules[0], kn::model_fingerprint(swapped)),
            kn::rule_fingerprint(m.rules[0], kn::model_fingerprint(m)));
}

}  // namespace unit_knowledge_fingerprints
