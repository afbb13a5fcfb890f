/*
 * Checks how one BSP record is built and how the table row behind it is found. Building takes a
 * name, an optional second reading, a row index and zone labels, and gives JSON in which absent
 * parts are null. The row index comes from matching, either by an exact label or by the equipment
 * and terminal read beside the zone marks. Both sides share the rule that each CEP owns four
 * consecutive terminals, so CEP 3 has 9 to 12. Matches are positions in the row list, which must
 * therefore stay in the same order between the two steps.
 */
#include "protocol/collection/releve.hpp"

#include <gtest/gtest.h>

namespace qv::protocol::collection {
namespace unit_protocol_collection_releve {

namespace {

using nlohmann::json;

ZoneLabel label(std::string zone, std::optional<std::uint32_t> borne, std::optional<std::string> equipment = "PEP1") {
  return {.zone = std::move(zone), .short_zone = "", .equipment = std::move(equipment), .borne = borne};
}

TEST(ReleveObject, NameChoiceBetweenListAndSchematic) {
  struct Case {
    std::string listed;
    std::optional<std::string> second;
    json bsp;
    json tableau;
    bool douteux;
  };
  // The second reading wins whenever the compact codes differ, and the listed name is then kept
  // beside it. The doubt flag is set only if the looser name keys differ as well.
  const Case cases[] = {
      {"BSP 12T", std::nullopt, "BSP 12T", nullptr, false},
      {"BSP 12T", "BSP 12+", "BSP 12T", nullptr, false},          // "+" read as "t": same compact code
      {"BSP1", "BSP-1I", "BSP-1I", "BSP1", false},                // differs, but only by I and punctuation
      {"BSP 40", "BSP 77", "BSP 77", "BSP 40", true},
      {"BSP 40", "", "", "BSP 40", true},                         // an empty reading is still a reading
  };
  for (const auto& c : cases) {
    // No row and no labels are given here, so the cep and schema parts must be null and not empty
    // objects.
    const json r = build_releve({.bsp = c.listed, .second_bsp = c.second}, {});
    EXPECT_EQ(r["bsp"], c.bsp) << c.listed;
    EXPECT_EQ(r["nomTableau"], c.tableau) << c.listed;
    EXPECT_EQ(r["nomDouteux"], c.douteux) << c.listed;
    EXPECT_EQ(r["schema"], nullptr);
    EXPECT_EQ(r["cep"], nullptr);
    EXPECT_EQ(r["km"], nullptr);
  }
  EXPECT_EQ(bsp_name_key("bsp-1\xD0\x86t"), "BSP1");  // Cyrillic І is no I look-alike here: dropped as non-ASCII
}

TEST(ReleveObject, CepObjectPositionsTerminalsAndAddresses) {
  struct Case {
    std::string pep;
    std::uint32_t cep;
    std::string pip;
    std::string position;
    json bornes;
    json adresse;
  };
  const json none = json::array();
  // Terminals run down from four times the CEP number: 5 gives 20 to 17. PEP2 with CEP 6 has no
  // position, so its terminals are null instead of 24 to 21. The addresses depend on the number
  // after the L and not on the CEP: L3 and L 4 differ for the same CEP, while L0 or an L in front
  // gives an empty list.
  const Case cases[] = {
      {"PEU2", 3, "12-L3", "L", {12, 11, 10, 9}, {"A10 à C10", "A8 à C8", "A4 à C4"}},
      {"PEP2", 3, "12-L 4", "J", {12, 11, 10, 9}, {"A8 à C8", "A6 à C6", "A4 à C4"}},
      {"PEP2", 6, "L12-3", "", nullptr, none},
      {"peu1", 1, "12-L0", "A", {4, 3, 2, 1}, none},  // supply letters compared as written
      {"PEU1", 5, "1-l1", "U", {20, 19, 18, 17}, {"A12 à C12", "A10 à C10", "A6 à C6"}},
  };
  for (const auto& c : cases) {
    const std::vector<CepRow> rows = {
        {.post = "BIV1", .pep = c.pep, .label = "VOIE 1", .pip = c.pip, .source = "E12 f.3", .cep = c.cep, .page = 7}};
    const json r = build_releve({.bsp = "BSP 1", .folio = "3", .page = 7, .row = 0}, rows);
    const json& cep = r["cep"];
    EXPECT_EQ(cep["position"], c.position) << c.pep << c.cep;
    EXPECT_EQ(cep["bornes"], c.bornes) << c.pep << c.cep;
    EXPECT_EQ(cep["adresse"], c.adresse) << c.pip;
    EXPECT_EQ(cep["baie"], "BIV1");
    EXPECT_EQ(cep["facade"], "E12 f.3");
    EXPECT_EQ(cep["repere"], "VOIE 1");
    EXPECT_EQ(cep["page"], 7);
  }
}

TEST(ReleveObject, ZoneLabelsSuiteAndConcorde) {
  const std::vector<CepRow> rows = {{.pep = "PEP1", .cep = 3}};
  // The zone numbers fall from 4 to 1 while the terminals run 12, 11, unread, 9, which is just
  // what CEP 3 expects from top to bottom.
  const std::vector<ZoneLabel> down = {label("Z1.R2.4", 12), label("Z1.R2.3", 11), label("Z1.R2.2", std::nullopt),
                                       label("Z1.R2.1", 9)};
  const std::vector<ZoneLabel> up = {label("Z1.R2.1", 12), label("Z1.R2.2", 11), label("Z1.R2.3", std::nullopt),
                                     label("Z1.R2.4", 9)};
  struct Case {
    std::vector<ZoneLabel> labels;
    RowMatch row;
    bool suite;
    bool concorde;
  };
  // The suite flag looks only at the falling zone numbers. The concorde flag also needs a row,
  // four labels and terminals that agree with its CEP: an unread terminal is forgiven, but a 7
  // where 10 belongs is not.
  const Case cases[] = {
      {down, 0, true, true},
      {up, 0, false, false},
      {{down[0], down[1], down[2]}, 0, true, false},  // three labels never agree
      {down, std::nullopt, true, false},
      {{down[0], down[1], label("Z1.R2.2", 7), down[3]}, 0, true, false},
      {{}, 0, true, false},
  };
  for (const auto& c : cases) {
    // Labels that are set but empty still give a schema object, with suite true; labels left unset
    // give null.
    const json r = build_releve({.bsp = "BSP 1", .row = c.row, .labels = c.labels}, rows);
    EXPECT_EQ(r["schema"]["suite"], c.suite);
    EXPECT_EQ(r["schema"]["concorde"], c.concorde);
    EXPECT_EQ(r["schema"]["moteur"], "windows-ocr");
  }
  const json r = build_releve({.bsp = "BSP 1", .row = 0, .labels = down}, rows);
  EXPECT_EQ(r["schema"]["points"], json({"Z1.R2.4", "Z1.R2.3", "Z1.R2.2", "Z1.R2.1"}));
  // An unread terminal stays as null, so that each terminal keeps the position of its point.
  EXPECT_EQ(r["schema"]["bornes"], json({12, 11, nullptr, 9}));
}

TEST(RowMatching, ExactLabelsServeOneTextEach) {
  const std::vector<CepRow> rows = {{.label = "12 A"}, {.label = ""}, {.label = "12a"}};
  std::vector<bool> used;
  // Texts are served in order: the first takes row 0, the second row 2, and the third finds both
  // used. A text with nothing left after "BSP" must not match the row with an empty label. The
  // empty used list is sized by the call.
  const auto m = match_rows_by_label({"BSP 12A", "BSP12a", "bsp-12-a", "BSP", "..."}, rows, used);
  EXPECT_EQ(m, (std::vector<RowMatch>{0, 2, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(used, (std::vector<bool>{true, false, true}));
}

TEST(RowMatching, ZoneLabelCandidates) {
  const std::vector<CepRow> rows = {
      {.post = "BIV 1", .pep = "PEP3", .cep = 3}, {.post = "BES2", .pep = "PEU1", .cep = 1},
      {.post = "BIV3", .pep = "PEP0", .cep = 2},  {.post = "BIV1", .pep = "PEP4", .cep = 3},
      {.post = "BIV1", .pep = "PEP3", .cep = 3},  {.post = "biv-2", .pep = "pep 1", .cep = 1},
      {.post = "BIV1", .pep = "PEP3", .cep = 1073741824},
  };
  auto eq = [](std::string text, std::optional<std::uint32_t> borne) {
    return ZoneLabel{.zone = "Z1.R1.1", .equipment = std::move(text), .borne = borne};
  };
  // Each group votes with its labels, and a label counts only if it has post, supply and terminal.
  // Terminal 10 belongs to CEP 3, since 10 divided by 4 rounds up to 3.
  const std::vector<std::vector<ZoneLabel>> groups = {
      {eq("BIV1 PEP3", 10)},
      {eq("bes2-peu1", 4)},
      {eq("BE3PEPO", 5)},
      {eq("PEP3 BIV1", 10), eq("BIV1PEP", 10), eq("BIV1 PEP3", std::nullopt), ZoneLabel{.borne = 10}},
      {eq("BIV1 PEU2 PEP3", 12)},
      {eq("BIV1 PEP3", 10), eq("BIV1 PEP3", 11), eq("BIV1 PEP4", 9), eq("BIV1 PEP4", 12)},
      {eq("BIV9 PEP9", 10)},
      {eq("BIV2 PEP1", 3)},  // the row's post and supply in small letters with marks between
      {eq("BIV1 PEP3", 4294967295U)},  // the last terminal belongs to the last CEP
      {eq("BIV1 PEP3", 0)},            // terminal 0 names no CEP
  };
  const auto m = match_row_by_zone_labels(groups, RowsByZone(rows));
  // Rows 0 and 4 read the same and the first is taken. In the sixth group rows 0 and 3 get two
  // votes each and the later one wins. Terminal 4294967295 must give CEP 1073741824; adding 3
  // before dividing would wrap around in 32 bits.
  EXPECT_EQ(m, (std::vector<RowMatch>{0, 1, 2, std::nullopt, 0, 3, std::nullopt, 5, 6, std::nullopt}));
}

TEST(RowMatching, SearchCodesAndRanking) {
  const std::vector<BspItem> items = {{.bsp = "BSP 12A"}, {.bsp = "BSP 7"}};
  const std::vector<CepRow> rows = {{.label = "CAB 12"}};
  // An item is searched by its own code and by the label of its matched row; the second item has
  // no row and keeps one code.
  const auto codes = item_search_codes({0, 1}, items, {0, std::nullopt}, rows);
  EXPECT_EQ(codes, (std::vector<std::vector<std::string>>{{"12A", "CAB12"}, {"7"}}));
  const auto ranks = rank_items_by_similarity({1, 0}, items, "12A");
  ASSERT_EQ(ranks.size(), 2U);
  EXPECT_EQ(ranks[0].first, 1U);
  // The best match stands last here: "12A" equals the text in full, so the first entry must not be
  // taken for the winner.
  EXPECT_FLOAT_EQ(ranks[1].second, 1.0F);
  EXPECT_EQ(keep_ascii_alnum("a-B é 1"), "aB1");
  const std::vector<std::pair<char, std::size_t>> counts = {{'a', 2}, {'b', 5}, {'c', 5}, {'d', 1}};
  // Between equal counts the later candidate wins, so the order in which candidates are collected
  // matters.
  EXPECT_EQ(best_candidate_by_count(counts), 'c');
}

}  // namespace
}  // namespace unit_protocol_collection_releve
}  // namespace qv::protocol::collection
