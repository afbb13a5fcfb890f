/*
 * Pins down how assemble_collection turns per-page texts, cover-sheet annotations and OCR lines
 * into one JSON extract. Two tests compare whole extracts with fixture files; the others build
 * small inputs in code through annotation() and assemble(), and check the fields where merging,
 * fallback, limits or ties decide the result. Outside the schematic fixture test,
 * record_schema_inputs is passed as second argument, so those extracts show in "familles" what the
 * assembly handed over instead of parsed schematics.
 */
#include "protocol/collection/assembly.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "domain/json/write.hpp"

namespace qv::protocol::collection {
namespace unit_protocol_collection_assembly {

namespace {

using nlohmann::json;

// A file that cannot be opened leaves the string empty, and json::parse throws on it, so the test
// fails here instead of comparing two null values.
json read_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/collection/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str());
}

// Keys read with at() are mandatory and throw when absent; the ones read with value() fall back to
// false or an empty list, so small fixtures can leave them out.
CollectionInputs inputs_of(const json& f) {
  CollectionInputs in;
  in.page_count = f.at("pageCount").get<std::uint32_t>();
  in.zones = f.value("zones", false);
  for (const auto& p : f.at("pageTexts")) in.page_texts.emplace_back(p[0].get<std::uint32_t>(), p[1].get<std::string>());
  // The second element stays raw JSON, because the assembly itself has to cope with annotations of
  // any shape.
  for (const auto& c : f.at("coverSheets")) in.cover_sheets.emplace_back(c[0].get<std::uint32_t>(), c[1]);
  in.failed_cover_pages = f.value("failedCoverPages", std::vector<std::uint32_t>{});
  in.unreadable_pages = f.value("unreadablePages", std::vector<std::uint32_t>{});
  // The check must come first: operator[] on a const json requires the key to exist.
  if (f.contains("pageWords")) {
    for (const auto& [page, lines] : f["pageWords"].items()) {
      // JSON object keys are strings, hence stoul. Taking the reference creates the entry, so a
      // page listed with no lines still appears in page_words with an empty list.
      auto& list = in.page_words[static_cast<std::uint32_t>(std::stoul(page))];
      // Each fixture line is an array in the field order text, left, top, right, bottom.
      for (const auto& l : lines) list.push_back({l[0], l[1], l[2], l[3], l[4]});
    }
  }
  return in;
}

// Stands in for the schematic parser: shows what the assembly hands it.
json record_schema_inputs(const SchemaInputs& s) {
  // Starting from json::array() makes an empty sheet list print as [] and not as null, which the
  // empty dossier test compares literally.
  json codes = json::array();
  for (const CoverSheet& c : s.sheets) codes.push_back(c.code);
  // Both branches are wrapped in json so that the conditional has one type; without a bordereau
  // the value is null.
  return {{"codes", codes}, {"racine", s.bordereau ? json(s.bordereau->code) : json(nullptr)}};
}

TEST(CollectionAssembly, GoldenExtractOfASmallDossier) {
  const json got = assemble_collection(inputs_of(read_fixture("dossier_small.input.json")), record_schema_inputs);
  const json expected = read_fixture("dossier_small.expected.json");
  EXPECT_EQ(qv::json::to_text(got), qv::json::to_text(expected)) << got.dump(2);
}

TEST(CollectionAssembly, GoldenExtractWithSchematicPages) {
  const CollectionInputs in = inputs_of(read_fixture("dossier_schemas.input.json"));
  // No second argument here, so this test runs the default schematic step and not the recorder.
  const json got = assemble_collection(in);
  EXPECT_EQ(qv::json::to_text(got), qv::json::to_text(read_fixture("dossier_schemas.expected.json"))) << got.dump(2);
  // The first assembly, without OCR lines, still names the schematic pages to read again.
  CollectionInputs first = in;
  // Only the OCR lines are removed; texts and cover sheets stay. The statement's schema then
  // becomes null, yet the bay still reports page 7.
  first.page_words.clear();
  const json early = assemble_collection(first);
  EXPECT_EQ(early["collection"]["familles"]["releves"][0]["schema"], nullptr);
  EXPECT_EQ(early["collection"]["familles"]["chassis"]["baies"][0]["page"], 7);
}

// The keys of extra are merged last, so a "code" or "nature" in it would replace the one passed as
// argument.
json annotation(std::string nature, std::string code, json extra = json::object()) {
  json a = {{"nature", std::move(nature)}, {"code", std::move(code)}};
  a.update(extra);
  return a;
}

json assemble(std::uint32_t pages, std::vector<std::pair<std::uint32_t, json>> covers,
              std::vector<std::pair<std::uint32_t, std::string>> texts = {}) {
  // Designated initializers must follow the declaration order of CollectionInputs; the fields left
  // out keep their defaults, so these dossiers have no OCR lines or failed pages.
  CollectionInputs in{.page_count = pages, .page_texts = std::move(texts), .cover_sheets = std::move(covers)};
  return assemble_collection(in, record_schema_inputs);
}

TEST(CollectionAssembly, CoverSheetsMergeByCodeAndNature) {
  // Pages 5 and 6 share code and nature and become one sheet, page 7 has the same code but another
  // nature and stays separate, and pages 8 and 3 are dropped for an unknown or empty nature.
  const json e = assemble(8, {{5, annotation("document", "E12", {{"titre", "Premier"}, {"lignes", {{{"numero", "1"}}}}})},
                              {6, annotation("document", "E12", {{"titre", "Second"}, {"lignes", {{{"numero", "2"}}}}})},
                              {7, annotation("bordereau", "E12")},
                              {8, annotation("autre", "E99", {{"lieu", "Ailleurs"}})},
                              {3, annotation("", "E98")}});
  const json& g = e["collection"]["gardes"];
  ASSERT_EQ(g.size(), 2U);
  EXPECT_EQ(g[0]["pages"], json({5, 6}));
  // The first title wins while the table lines of both pages add up.
  EXPECT_EQ(g[0]["titre"], "Premier");
  EXPECT_EQ(g[0]["lignes"].size(), 2U);
  EXPECT_EQ(g[1]["nature"], "bordereau");
  // "Ailleurs" came from the dropped page 8, so it must not reach the collection.
  EXPECT_EQ(e["collection"]["lieu"], "");
  EXPECT_EQ(e["collection"]["nonClassees"], "1-4, 8");
  EXPECT_EQ(e["collection"]["racine"], "E12");  // no directory, no E00: the first sheet
}

TEST(CollectionAssembly, RegisterCodesWrittenOnThePage) {
  // Four digits or a truncated "BOR" do not match, so the third entry is the first hit, ahead of
  // E00012. Leading zeros go but two digits remain: 00005 gives E05, 01234 gives E1234.
  EXPECT_EQ(bordereau_code_from_page({"E0001-BORD", "E00012-BOR", "E00005-BORD-03", "E00012-BORD"}), "E05");
  EXPECT_EQ(bordereau_code_from_page({"E01234-BORDEREAU"}), "E1234");
  EXPECT_EQ(bordereau_code_from_page({"E00012BORD", "X00012-BORD"}), "");
}

TEST(CollectionAssembly, CodesFromThePageAndDroppedSheets) {
  // Both sheets lack a code. Page 2 recovers E12 from its text; page 3 has nothing to recover, so
  // it yields a warning and goes back among the unclassified pages.
  const json e = assemble(3, {{2, annotation("document", "")}, {3, annotation("document", "")}},
                          {{2, "voir E00012-BORDEREAU"}, {3, "rien"}});
  EXPECT_EQ(e["collection"]["gardes"][0]["code"], "E12");
  EXPECT_EQ(e["collection"]["anomalies"], json({"Page 3 : cartouche lu sans code de document."}));
  EXPECT_EQ(e["collection"]["nonClassees"], "1, 3");
}

TEST(CollectionAssembly, CoverPageAndRootDates) {
  // Of two covers the later one is retained, and page 1 ends up unclassified. The root's own date,
  // 2024-05-06, is not used either: index and date are taken together from one page.
  const json e = assemble(4, {{1, annotation("couverture", "", {{"indice", "A"}, {"date", "2023-01-01"}})},
                              {2, annotation("couverture", "", {{"indice", "B"}, {"date", "2023-02-02"}})},
                              {3, annotation("repertoire", "E00", {{"date", "2024-05-06"}})}});
  EXPECT_EQ(e["collection"]["couverture"], 2);
  EXPECT_EQ(e["collection"]["racine"], "E00");
  EXPECT_EQ(e["indice"], "B");  // root without index: the cover page's index and date
  EXPECT_EQ(e["date"], "2023-02-02");
  EXPECT_EQ(e["collection"]["nonClassees"], "1, 4");
}

TEST(CollectionAssembly, EmptyDossierIsStillComplete) {
  // The text alone places page 2 as folio 1 of E12, written [1,2] for folio then page, which
  // leaves 1 and 3 unclassified.
  const json e = assemble(3, {}, {{2, "E12 FOLIO 1"}});
  // The whole extract is compared as text, so adding a key or changing the engine or version value
  // means updating this literal.
  EXPECT_EQ(qv::json::to_text(e),
            R"({"bordereaux":[],"collection":{"anomalies":["1 folio(s) de E12 sans page de garde lue (à partir de la page 2)."],)"
            R"("codification":"","couverture":null,"dossier":"","engine":"mistral-ocr-4-1","familles":{"codes":[],"racine":null},)"
            R"("folios":[{"code":"E12","pages":[[1,2]]}],"gardes":[],"installation":"","lieu":"","ligne":"","nonClassees":"1, 3",)"
            R"("operation":"","pages":3,"racine":null,"version":12,"zones":false},"date":"","indice":"","reference":""})");
}

TEST(CollectionAssembly, LimitsOnLinesAndWarnings) {
  json lignes = json::array();
  // The first 10 rows are empty objects. The limit counts input rows before empties are removed:
  // 400 are read, 10 fall away, 390 remain, and the last one carries number 400.
  for (int i = 0; i < 500; ++i) lignes.push_back(i < 10 ? json::object() : json{{"numero", std::to_string(i + 1)}});
  std::vector<std::pair<std::uint32_t, json>> covers = {{1, annotation("document", "E12", {{"lignes", lignes}})}};
  // Pages 2 to 251 give 250 sheets without a code, more than the 200 warnings kept. Index 199 is
  // therefore page 2 + 199 = 201.
  for (std::uint32_t p = 2; p <= 251; ++p) covers.emplace_back(p, annotation("document", ""));
  const json e = assemble(251, covers);
  const json& lines = e["collection"]["gardes"][0]["lignes"];
  ASSERT_EQ(lines.size(), 390U);
  EXPECT_EQ(lines.back()["code"], "400");
  ASSERT_EQ(e["collection"]["anomalies"].size(), 200U);
  EXPECT_EQ(e["collection"]["anomalies"][199], "Page 201 : cartouche lu sans code de document.");
}

TEST(CollectionAssembly, OddAnnotationsReadAsEmpty) {
  // A value of the wrong type counts as empty text. Page 1 thus has no nature and is skipped
  // silently, page 2 has a nature but no code and is warned about, and page 4 is not even an
  // object.
  const json e = assemble(4, {{1, json{{"nature", 5}, {"code", "E1"}}},
                              {2, json{{"nature", "document"}, {"code", {"E12"}}, {"lignes", "x"}}},
                              {3, json{{"nature", "document"}, {"code", "E13"}, {"lignes", {1, "a", nullptr, {{"numero", 7}}}},
                                       {"date", 20240101}, {"titre", nullptr}}},
                              {4, json::array()}});
  EXPECT_EQ(e["collection"]["anomalies"], json({"Page 2 : cartouche lu sans code de document."}));
  ASSERT_EQ(e["collection"]["gardes"].size(), 1U);
  // None of the four entries survives: three are not objects, and the last has a number where text
  // is expected.
  EXPECT_EQ(e["collection"]["gardes"][0]["lignes"], json::array());
  EXPECT_EQ(e["collection"]["gardes"][0]["date"], "");
  EXPECT_EQ(e["collection"]["nonClassees"], "1-2, 4");
}

TEST(CollectionAssembly, DossierNumberAndLine) {
  // Dossier numbers are grouped without separators, so the first three sheets agree and outvote
  // 99999; the reference keeps the spelling of the first. Operations are counted without regard to
  // case, giving two votes each.
  const json e = assemble(5, {{1, annotation("document", "E10", {{"dossier", "123-45"}, {"operation", "Ligne 4"}})},
                              {2, annotation("document", "E11", {{"dossier", "12345"}, {"operation", "Ligne 6"}})},
                              {3, annotation("document", "E13", {{"dossier", "123 45"}, {"operation", "LIGNE 6"}})},
                              {4, annotation("document", "E14", {{"dossier", "99999"}, {"operation", "ligne 4"}})}});
  EXPECT_EQ(e["reference"], "123-45");
  EXPECT_EQ(e["collection"]["ligne"], "Ligne 6");  // tie: the operation listed last
  EXPECT_EQ(e["collection"]["operation"], "Ligne 4");
  EXPECT_EQ(e["collection"]["anomalies"], json({"E14 (page 4) porte le numéro 99999 au lieu de 123-45."}));
  // A tie between dossier groups goes to the greater key.
  const json tie = assemble(2, {{1, annotation("document", "E10", {{"dossier", "B-1"}})},
                                {2, annotation("document", "E11", {{"dossier", "A-1"}})}});
  EXPECT_EQ(tie["reference"], "B-1");
}

}  // namespace
}  // namespace unit_protocol_collection_assembly
}  // namespace qv::protocol::collection
