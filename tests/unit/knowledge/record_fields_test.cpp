// Record field passages, record proofs and the proof validity rule.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/record_fields.hpp"

namespace unit_knowledge_record_fields {
namespace kn = qv::knowledge;
using Inputs = std::map<std::string, std::string>;
using nlohmann::json;

namespace {

const std::string kTitle = "Version figée ITE";

// Keeps the order of the passages, so one comparison checks both the paths and their sequence.
std::vector<std::string> locators(const std::vector<kn::FieldPassage>& passages) {
  std::vector<std::string> out;
  for (const auto& p : passages) out.push_back(p.locator);
  return out;
}

// The values are positional: version id, source hash, extraction revision, scope, document
// revision, archive time. The version id later serves as file id, edition id and locator version
// of each proof, and all but the revision and the archive time enter its identifier.
kn::RecordSource source() {
  return {"v-1", std::string(64, 'a'), "ite-record-fields-1", kn::Scope::project_scope("local", "p-1"), 3, 1700000000};
}

std::string refusal(const kn::KnowledgeResult<std::map<std::string, kn::Proof>>& r) {
  return r ? "ok" : r.error().message();
}

}  // namespace

TEST(ArchivedField, BuildsOrderedPassagesWithEscapedPaths) {
  // The first key holds both characters that a JSON Pointer escapes: "/" becomes "~1" and "~"
  // becomes "~0", giving a~1b~0c. The text of the passage keeps the raw key. The blank and empty
  // values yield no passage.
  const Inputs inputs = {{"a/b~c", "1"}, {"blank", "   "}, {"empty", ""}, {"tension", "48 V"}};
  // z is written first but m comes out first, because nlohmann::json keeps object members sorted
  // by key. Values are dumped as compact JSON, which is why the text for z keeps its quotes.
  const json result = json::parse(R"({"z":"abc","m":{"k":[1,2.5]}})");
  auto passages = kn::check_archived_field(kTitle, inputs, result);
  ASSERT_TRUE(passages);
  EXPECT_EQ(locators(*passages), (std::vector<std::string>{"/title#part=0", "/inputs/a~1b~0c#part=0",
                                                           "/inputs/tension#part=0", "/result/m#part=0",
                                                           "/result/z#part=0"}));
  EXPECT_EQ((*passages)[0].text, kTitle);
  EXPECT_EQ((*passages)[1].text, "a/b~c : 1");
  EXPECT_EQ((*passages)[3].text, R"(m : {"k":[1,2.5]})");
  EXPECT_EQ((*passages)[4].text, R"(z : "abc")");

  // A result that is not an object adds nothing; an empty title gives no passage.
  for (const json& other : {json::array({1}), json(nullptr), json("texte")}) {
    auto only_title = kn::check_archived_field("", {}, other);
    ASSERT_TRUE(only_title);
    EXPECT_TRUE(only_title->empty());
  }
}

TEST(ArchivedField, CutsTextsIntoThousandCharacterParts) {
  // "k : " is 4 characters; the value brings the text to 2,500 characters, two bytes each for "é".
  std::string accented;
  for (int i = 0; i < 1000; ++i) accented += "é";
  // 4 + 1,496 + 1,000 = 2,500 characters, hence parts of 1,000, 1,000 and 500.
  auto passages = kn::check_archived_field("", {{"k", std::string(1496, 'x') + accented}}, nullptr);
  ASSERT_TRUE(passages);
  ASSERT_EQ(passages->size(), 3u);
  EXPECT_EQ(locators(*passages), (std::vector<std::string>{"/inputs/k#part=0", "/inputs/k#part=1",
                                                           "/inputs/k#part=2"}));
  // Sizes are in bytes while the cuts count characters. Part 0 is "k : " and 996 x, so 1,000
  // bytes. Part 1 is the other 500 x and 500 é, so 1,500 bytes. Part 2 is 500 é, so 1,000 bytes.
  // Cutting by bytes could split an é in two.
  EXPECT_EQ((*passages)[0].text.size(), 1000u);
  EXPECT_EQ((*passages)[1].text.size(), 500u + 2 * 500u);
  EXPECT_EQ((*passages)[2].text.size(), 2 * 500u);

  // A text of exactly one part must not produce an empty second part.
  auto exact = kn::check_archived_field(std::string(1000, 't'), {}, nullptr);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 1u);
}

TEST(ArchivedField, RefusesBadInputsAndExceededBudgets) {
  auto message = [](const kn::KnowledgeResult<std::vector<kn::FieldPassage>>& r) {
    return r ? std::string("ok") : r.error().message();
  };
  // Each limit is tested on both sides. A bad input key or value has its own message, while an
  // overlong title or too many entries counts as an exceeded budget.
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {{"k", std::string(16000, 'v')}}, nullptr)), "ok");
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {{"k", std::string(16001, 'v')}}, nullptr)),
            "champ archivé invalide");
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {{"", "v"}}, nullptr)), "champ archivé invalide");
  // The size is checked before a blank value is skipped.
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {{"k", std::string(16001, ' ')}}, nullptr)),
            "champ archivé invalide");
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {{std::string(128, 'k'), "v"}}, nullptr)), "ok");
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {{std::string(129, 'k'), "v"}}, nullptr)),
            "champ archivé invalide");
  EXPECT_EQ(message(kn::check_archived_field(std::string(4000, 't'), {}, nullptr)), "ok");
  EXPECT_EQ(message(kn::check_archived_field(std::string(4001, 't'), {}, nullptr)), "Budget dépassé");

  Inputs many;
  // With the title this would give 2,050 passages, well under the total limit tested below, so it
  // is the number of inputs that is refused.
  for (int i = 0; i < 2049; ++i) many["k" + std::to_string(i)] = "v";
  EXPECT_EQ(message(kn::check_archived_field(kTitle, many, nullptr)), "Budget dépassé");
  // A result entry whose text passes 100,000 bytes, and a path over 300 bytes.
  json big = json::object({{"r", std::string(100000, 'x')}});
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {}, big)), "Budget dépassé");
  json long_key = json::object({{std::string(294, 'k'), 1}});  // "result/" + 294 = 301 bytes
  EXPECT_EQ(message(kn::check_archived_field(kTitle, {}, long_key)), "Budget dépassé");
  // More than 4,096 passages in all.
  // Within the entry budgets, but 1 + 16 + 4,080 passages.
  json members = json::object();
  // The title gives 1 passage, the input 4 + 15,996 = 16,000 characters or 16 parts, and the
  // members one each: 1 + 16 + 4,080 = 4,097. Erasing one member below brings the total to exactly
  // 4,096, which is accepted.
  for (int i = 0; i < 4080; ++i) members["k" + std::to_string(i)] = 1;
  const Inputs long_value = {{"k", std::string(15996, 'v')}};
  EXPECT_EQ(message(kn::check_archived_field(kTitle, long_value, members)), "Budget dépassé");
  members.erase("k0");
  EXPECT_EQ(message(kn::check_archived_field(kTitle, long_value, members)), "ok");
}

TEST(FieldLocation, BuildsRecordProofsWithStableIdentifiers) {
  auto passages = kn::check_archived_field(kTitle, {{"tension", "48 V"}}, nullptr);
  ASSERT_TRUE(passages);
  auto proofs = kn::validate_field_location(source(), *passages);
  ASSERT_TRUE(proofs);
  ASSERT_EQ(proofs->size(), 2u);
  // The identifier hashes the extraction revision, organisation, project, version, source hash,
  // full locator and text, joined by colons. Changing this recipe would change the identifier of
  // every record proof, so the test spells it out.
  const std::string id = qv::sha256_hex("ite-record-fields-1:local:p-1:v-1:" + std::string(64, 'a') +
                                        ":/inputs/tension#part=0:tension : 48 V");
  ASSERT_TRUE(proofs->contains(id));
  const kn::Proof& p = proofs->at(id);
  EXPECT_EQ(p.id, id);
  EXPECT_EQ(p.file_id, "v-1");
  EXPECT_EQ(p.edition_id, "v-1");
  EXPECT_EQ(p.document_revision, 3);
  EXPECT_EQ(p.edition_revision, 1);
  EXPECT_EQ(p.extraction_revision, "ite-record-fields-1");
  EXPECT_EQ(p.method, "record");
  ASSERT_TRUE(p.record);
  // The locator is split at "#part=": the path becomes the field and the number becomes the part.
  EXPECT_EQ(*p.record, (kn::RecordLocator{"v-1", "/inputs/tension", 0, 1700000000}));
  // The exact text is compared, so key order, the 0.0 form of the bounds and the absence of spaces
  // all count.
  EXPECT_EQ(kn::proof_to_json(p).dump(),
            R"({"bounds":[0.0,0.0,0.0,0.0],"documentRevision":3,"editionId":"v-1","editionRevision":1,)"
            R"("extractionRevision":"ite-record-fields-1","fileId":"v-1","id":")" +
                id +
                R"(","method":"record","page":0,"record":{"archivedAt":1700000000,"field":"/inputs/tension",)"
                R"("part":0,"versionId":"v-1"},"scope":{"kind":"project","organization":"local","project":"p-1"},)"
                R"("sourceSha":")" +
                std::string(64, 'a') + R"(","text":"tension : 48 V"})");

  // Same input, same identifiers; one changed character changes that passage's identifier only.
  auto again = kn::validate_field_location(source(), *passages);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *proofs);
  auto changed = *passages;
  // Passage 1 is the tension input. The title must therefore keep its identifier and the old
  // tension identifier must disappear, which the loop checks as "present unless it is id".
  changed[1].text += ".";
  auto other = kn::validate_field_location(source(), changed);
  ASSERT_TRUE(other);
  for (const auto& [kept, proof] : *proofs) EXPECT_EQ(other->contains(kept), kept != id) << proof.text;
}

TEST(FieldLocation, RefusesMalformedLocatorsAndForeignSources) {
  auto with = [](std::string locator) {
    return kn::validate_field_location(source(), {{std::move(locator), "texte"}});
  };
  // A leading plus is accepted and does not reach the stored number.
  EXPECT_EQ(with("/a#part=+7")->begin()->second.record->part, 7u);
  EXPECT_EQ(with("/a#part=+7")->begin()->second.record->field, "/a");
  // The last mark counts: the field then keeps a "#", which no record proof may hold.
  EXPECT_EQ(refusal(with("/a#part=x#part=1")), "preuve invalide");
  EXPECT_EQ(refusal(with("/a")), "localisation de champ invalide");
  // The last value is 2^32, one too large for 32 bits: it must be refused and not wrap to 0.
  for (const char* bad : {"/a#part=", "/a#part=+", "/a#part=-1", "/a#part=7a", "/a#part=4294967296"})
    EXPECT_EQ(refusal(with(bad)), "fragment de champ invalide") << bad;
  EXPECT_EQ(refusal(with("/a#part=4095")), "ok");
  // The number parses, so the refusal comes from the proof rule and carries its message. Parts run
  // from 0 to 4,095.
  EXPECT_EQ(refusal(with("/a#part=4096")), "preuve invalide");
  EXPECT_EQ(refusal(with("a#part=0")), "preuve invalide");
  EXPECT_EQ(refusal(with("/" + std::string(300, 'p') + "#part=0")), "preuve invalide");
  // The same locator and text give the same identifier. The duplicate is refused, where a plain
  // insertion into the map would silently lose one passage.
  EXPECT_EQ(refusal(kn::validate_field_location(source(), {{"/a#part=0", "t"}, {"/a#part=0", "t"}})),
            "localisation de preuve dupliquée");

  kn::RecordSource library = source();
  // The scope is checked even when there are no passages. The same empty list is accepted for a
  // project source.
  library.scope = kn::Scope::library_scope();
  EXPECT_EQ(refusal(kn::validate_field_location(library, {})), "source métier hors chantier");
  EXPECT_EQ(refusal(kn::validate_field_location(source(), {})), "ok");
  kn::RecordSource unrevised = source();
  // The source revision becomes the document revision of the proof, which must not be 0.
  unrevised.revision = 0;
  EXPECT_EQ(refusal(kn::validate_field_location(unrevised, {{"/a#part=0", "t"}})), "preuve invalide");
}

TEST(ProofValidity, AppliesTheRecordAndPageRules) {
  kn::Proof page;
  page.id = "p";
  page.scope = kn::Scope::library_scope();
  page.file_id = "f";
  page.edition_id = "e";
  page.extraction_revision = "x";
  // Uppercase hexadecimal digits are accepted in the hash. With 8,000 characters of text, the base
  // proof also sits exactly at the length limit, so one more makes it invalid.
  page.source_sha = std::string(64, 'A');
  page.document_revision = 1;
  page.edition_revision = 1;
  page.page = 1;
  page.method = "ocr";
  page.text = std::string(8000, 't');
  EXPECT_TRUE(kn::is_valid_proof(page));

  auto invalid = [](kn::Proof p) { return !kn::is_valid_proof(p); };
  // Each edit is applied to a copy of the valid page proof, so an invalid result is due to that
  // edit alone.
  auto changed = [&](auto edit) {
    kn::Proof p = page;
    edit(p);
    return p;
  };
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.page = 0; })));
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.method = "record"; })));
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.text += "t"; })));
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.source_sha.back() = 'g'; })));
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.source_sha.pop_back(); })));
  // The third bound (0.5) is smaller than the first (1), so the box is reversed. Below, -0.1 is
  // out of range but -0.0 passes, because it compares equal to zero.
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.bounds = {1, 0, 0.5, 1}; })));
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.bounds = {-0.1, 0, 0, 0}; })));
  EXPECT_FALSE(invalid(changed([](kn::Proof& p) { p.bounds = {-0.0, 0, 1, 1}; })));
  // The locator is well formed and names the right file, but a page proof may not carry one.
  EXPECT_TRUE(invalid(changed([](kn::Proof& p) { p.record = kn::RecordLocator{"f", "/x", 0, 0}; })));
  // A record proof: project scope, page 0, zero bounds, locator naming the file.
  kn::Proof record = changed([](kn::Proof& p) {
    p.scope = kn::Scope::project_scope("o", "p");
    p.page = 0;
    p.method = "record";
    p.record = kn::RecordLocator{"f", "/x", 0, 0};
  });
  EXPECT_TRUE(kn::is_valid_proof(record));
  // The locator must match file_id exactly, including case: "F" is not "f".
  record.record->version_id = "F";
  EXPECT_TRUE(invalid(record));
}

}  // namespace unit_knowledge_record_fields
