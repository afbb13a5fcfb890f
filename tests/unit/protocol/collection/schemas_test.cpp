/*
 * Checks the parser that turns a dossier into its BSP lists, chassis list and releves. The first
 * tests run it whole, on recorded data and on small dossiers built by hand; the later ones call
 * its steps singly. Those steps write to a shared ItemResults, with one slot per item for row,
 * kilometre point, labels and second name, and a later step may depend on a slot filled before it.
 * Where two candidates are too close to call, the slot stays empty.
 */
#include "protocol/collection/schemas.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "domain/json/write.hpp"

namespace qv::protocol::collection {
namespace unit_protocol_collection_schemas {

namespace {

using nlohmann::json;

// A missing file reads as empty text, which json::parse rejects with an exception, so a wrong
// fixture path fails the test and does not pass as an empty dossier.
json read_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/collection/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(ss.str());
}

OcrTextLine line(std::string text, float left, float top, float right, float bottom) {
  return {std::move(text), left, top, right, bottom};
}

// Owns all the input of one parse, so a test fills only the parts it needs and the rest stays
// empty.
struct Dossier {
  std::vector<CoverSheet> sheets;
  std::optional<CoverSheet> bordereau;
  FolioIndex folios;
  PageTexts pages;
  PageWords words;
  json parse() const {
    // The parser takes the bordereau as a pointer, and null says there is none.
    return parse_collection_schemas({sheets, bordereau ? &*bordereau : nullptr, folios, pages, words});
  }
};

// Lines are stored as designation and code, folios as pairs of folio and page under each code, and
// words as text followed by left, top, right and bottom.
Dossier dossier_of(const json& f) {
  Dossier d;
  for (const auto& s : f["sheets"]) {
    CoverSheet sheet{.pages = s["pages"].get<std::vector<std::uint32_t>>(), .nature = s["nature"], .code = s["code"],
                     .titre = s["titre"]};
    for (const auto& l : s["lignes"]) sheet.lignes.push_back({l[0], l[1], ""});
    d.sheets.push_back(std::move(sheet));
  }
  for (const auto& [code, pairs] : f["folios"].items()) {
    for (const auto& p : pairs) d.folios[code][p[0].get<std::uint32_t>()] = p[1].get<std::uint32_t>();
  }
  for (const auto& p : f["pages"]) d.pages[p[0].get<std::uint32_t>()] = p[1].get<std::string>();
  for (const auto& [page, lines] : f["words"].items()) {
    // JSON keys are text, so the page number has to be converted back; a key that does not start
    // with a number throws.
    auto& list = d.words[static_cast<std::uint32_t>(std::stoul(page))];
    for (const auto& l : lines) list.push_back(line(l[0], l[1], l[2], l[3], l[4]));
  }
  return d;
}

TEST(SchemaParser, GoldenFamillesOfRecordedLines) {
  const json got = dossier_of(read_fixture("schemas_dossier.input.json")).parse();
  // Comparing the written text also pins the order of keys and the form of numbers, which
  // comparing JSON values would let pass.
  EXPECT_EQ(qv::json::to_text(got), qv::json::to_text(read_fixture("schemas_dossier.expected.json"))) << got.dump(2);
}

TEST(SchemaParser, EmptyDossier) {
  EXPECT_EQ(qv::json::to_text(Dossier{}.parse()), R"({"bsp":[],"bspCount":0,"chassis":null,"releves":[]})");
}

TEST(SchemaParser, PointEmissionSheetsAndTheirTexts) {
  Dossier d;
  // The first sheet qualifies by its title alone. The second has a neutral title but BSP names on
  // two of its four lines, which is enough, while one line in three is not.
  d.sheets = {
      {.pages = {2}, .nature = "document", .code = "E1", .titre = "Emissions ponctuelles ligne 2", .lignes = {{"Plan", "1"}}},
      {.pages = {3}, .nature = "document", .code = "E2", .titre = "Liste",
       .lignes = {{"BSP 12 - BSP 13 \xE2\x80\x93 \xC2\xAB" "bsp14.\xC2\xBB", "+7"}, {"BSP 12", "07"}, {"x", "7a"}, {"y", ""}}},
      {.pages = {4}, .nature = "document", .code = "E3", .titre = "Liste",
       .lignes = {{"BSP 1", "1"}, {"a", "2"}, {"b", "3"}}},  // 1 of 3: not a point-emission sheet
  };
  d.folios = {{"E2", {{7, 9}}}};
  const json r = d.parse();
  ASSERT_EQ(r["bsp"].size(), 2U);
  const json& folios = r["bsp"][1]["folios"];
  // Quotation marks around a name are removed, but its small letters and final dot stay as they
  // were read.
  EXPECT_EQ(folios[0]["bsp"], json({"BSP 12", "BSP 13", "bsp14."}));
  EXPECT_EQ(folios[0]["page"], 9);
  EXPECT_EQ(folios[0]["folio"], "+7");
  // "+7" and "07" both lead to folio 7 on page 9, while "7a" and an empty code lead to no page.
  EXPECT_EQ(folios[1]["page"], 9);
  EXPECT_EQ(folios[2]["page"], nullptr);
  EXPECT_EQ(folios[3]["page"], nullptr);
  // BSP 12 stands on two lines but is counted once, giving three names; the releves keep both
  // mentions.
  EXPECT_EQ(r["bspCount"], 3);
  EXPECT_EQ(r["releves"].size(), 4U);  // every BSP text of every line is an item
}

// The BSP texts of one designation: a line feed or a no-break space next to a dash splits like a space; a
// tab, a carriage return or a dash without spaces does not.
TEST(SchemaParser, BspTextsOfADesignation) {
  const std::pair<std::string, json> cases[] = {
      {"BSP 12 -\nBSP 13", json({"BSP 12", "BSP 13"})},
      {"BSP 12\n- BSP 13", json({"BSP 12", "BSP 13"})},
      {"BSP 12\n\xE2\x80\x93\nBSP 13", json({"BSP 12", "BSP 13"})},
      {"BSP 12\xC2\xA0-\xC2\xA0" "BSP 13", json({"BSP 12", "BSP 13"})},
      {"BSP 12\t-\tBSP 13", json({"BSP 12\t-\tBSP 13"})},
      {"BSP 12\r- BSP 13", json({"BSP 12\r- BSP 13"})},
      {"BSP 12-BSP 13", json({"BSP 12-BSP 13"})},
      {"BSP\n12", json({"BSP 12"})},
  };
  for (const auto& [designation, texts] : cases) {
    Dossier d;
    // The title alone makes this a point-emission sheet, so the result does not hang on how the
    // designation under test is read.
    d.sheets = {{.pages = {2}, .nature = "document", .code = "E1", .titre = "Emissions ponctuelles",
                 .lignes = {{designation, "1"}}}};
    EXPECT_EQ(d.parse()["bsp"][0]["folios"][0]["bsp"], texts) << designation;
  }
}

TEST(SchemaParser, ChassisListChoiceAndBayCounts) {
  Dossier d;
  d.sheets = {
      {.pages = {2}, .nature = "bordereau", .code = "E5", .titre = "Chassis et étiquettes"},
      {.pages = {3}, .nature = "document", .code = "E6", .titre = "Liste des châssis", .lignes = {{"Baie", "E7"}}},
  };
  // "Étiquettes" is no chassis line although its sheet E5 has chassis in the title: the choice
  // goes by the wording of the bordereau line.
  d.bordereau = CoverSheet{.code = "E00", .lignes = {{"Étiquettes", "E5"}, {"Liste des chassis", "E99"},
                                                      {"Autres chassis", "E6"}}};
  EXPECT_EQ(d.parse()["chassis"], nullptr);  // the first chassis line names no sheet: later lines are not tried

  d.bordereau->lignes.erase(d.bordereau->lignes.begin() + 1);
  d.folios = {{"E7", {{1, 10}, {2, 11}, {3, 12}}}};
  // CEP marks are counted by their different spellings, so CEP1 and CEP01 make two and the repeat
  // adds nothing. A bare CEP or one with three digits does not count, which leaves page 11 without
  // a bay.
  d.pages = {{10, "CEP1 CEP01 CEP1 BIV4"}, {11, "CEP CEP123"}, {12, "CEP9"}};
  const json r = d.parse();
  ASSERT_TRUE(r["chassis"].is_object());
  EXPECT_EQ(r["chassis"]["code"], "E6");
  const json& baies = r["chassis"]["baies"];
  ASSERT_EQ(baies.size(), 2U);
  EXPECT_EQ(baies[0]["cep"], 2);
  EXPECT_EQ(baies[0]["nom"], "BIV4");  // no document sheet E7: the post code of the page
  EXPECT_EQ(baies[1]["folio"], 3);
}

TEST(KilometrePoints, LabelsUnderTheBspLine) {
  const OcrTextLine b = line("BSP 12", 100, 100, 140, 110);
  struct Case {
    OcrTextLine c;
    std::optional<std::string> km;
  };
  // The label must start lower than the BSP line, by less than 40, and less than 120 to the side:
  // 39 and 119 pass in the last case. The number needs exactly one decimal point and comes back
  // with a comma.
  const Case cases[] = {
      {line("PK KM: 12.5", 100, 110, 150, 120), "12,5"},
      {line("KM KM 3.5", 100, 110, 150, 120), "3,5"},
      {line("KM 12", 100, 110, 150, 120), std::nullopt},
      {line("KM 1.2.3", 100, 110, 150, 120), std::nullopt},
      {line("KM 12.5a", 100, 110, 150, 120), std::nullopt},
      {line("KM 12.5", 100, 140, 150, 150), std::nullopt},  // 40 below
      {line("KM 12.5", 100, 100, 150, 110), std::nullopt},  // level with it
      {line("KM 12.5", 220, 110, 250, 120), std::nullopt},  // 120 to the side
      {line("KM 12.5", 219, 139, 250, 150), "12,5"},
  };
  for (const auto& c : cases) {
    auto r = read_kilometre_label(b, c.c);
    EXPECT_EQ(r ? std::optional<std::string>(r->second) : std::nullopt, c.km) << c.c.text << " " << c.c.top;
  }
}

TEST(KilometrePoints, MarginBetweenCandidateItems) {
  const std::vector<OcrTextLine> lines = {line("BSP ABCDEFGHIJ", 0, 0, 50, 10), line("KM 1.5", 0, 20, 40, 30),
                                          line("BSP ABCDEFGHIJ", 300, 0, 350, 10), line("KM 2.5", 300, 20, 340, 30)};
  // Scores 0.9 and 0.8: margin 0.1, the first is taken once; the second BSP line is dropped.
  std::vector<BspItem> items = {{.bsp = "BSP ABCDEFGHIX"}, {.bsp = "BSP ABCDEFGHXX"}};
  ItemResults r(items.size());
  // Nine of the ten letters agree for the first item and eight for the second, and each BSP line
  // has its own kilometre label 20 below it.
  read_item_kilometre_points(items, {0, 1}, lines, r);
  EXPECT_EQ(r.km[0], "1,5");
  EXPECT_EQ(r.km[1], std::nullopt);
  // Scores 0.9 and 0.9 minus less than 0.05: nothing is taken.
  items = {{.bsp = "BSP ABCDEFGHIX"}, {.bsp = "BSP ABCDEFGHXJ"}};
  // Fresh results are needed, or the value found above would still stand in the first slot. Both
  // names now share nine letters with the line.
  ItemResults tie(items.size());
  read_item_kilometre_points(items, {0, 1}, lines, tie);
  EXPECT_EQ(tie.km[0], std::nullopt);
  EXPECT_EQ(tie.km[1], std::nullopt);
}

TEST(ExactMatching, TwoPasses) {
  // Digits join before long runs are dropped: "123 A7" compacts to "A7" once they are, "A7 123" to "A".
  const std::vector<CepRow> rows = {{.label = "12"}, {.label = "123 A7"}, {.label = "456-A 7"}, {.label = "1234"}};
  // "BSP 0012" meets row 0 once its zeros are gone. The two equal names compete for row 3, and the
  // first in the list gets it.
  std::vector<BspItem> items = {{.bsp = "BSP 0012"}, {.bsp = "BSP-A7"}, {.bsp = "BSP 1234"}, {.bsp = "BSP 1234"}};
  ItemResults r(items.size());
  std::vector<bool> used(rows.size(), false);
  match_items_exactly(items, rows, r, used);
  EXPECT_EQ(r.row, (std::vector<RowMatch>{0, std::nullopt, 3, std::nullopt}));  // A7: two candidates

  ItemResults one(1);
  std::vector<bool> used_one(2, false);
  // In "A7 123" the digits close up to 7123 and go as one run, leaving "A", so only the first row
  // is a candidate and the match is clear.
  match_items_exactly({{.bsp = "BSP-A7"}}, {{.label = "123 A7"}, {.label = "A7 123"}}, one, used_one);
  EXPECT_EQ(one.row[0], RowMatch(0));
}

TEST(ZoneLabels, MarksAndEquipment) {
  struct Case {
    std::string text;
    std::optional<std::string> zone;
  };
  // A leading 2 is read as Z, and O, L and S among the digits as 0, 1 and 5. Four digits after the
  // Z are too many, and a letter there that looks like no digit is refused.
  const Case cases[] = {
      {"Z12.R3.4", "Z12.R3.4"}, {"212.R3.4", "Z12.R3.4"}, {"z 1 2 . r 3 . 4", "Z12.R3.4"},
      {"2O3.RL.S", "Z03.R1.5"}, {"Z12.R3", std::nullopt},  {"Z1234.R1.1", std::nullopt},
      {"ZA.R1.1", std::nullopt}, {"- Z1.R1.1", "Z1.R1.1"},
  };
  for (const auto& c : cases) {
    auto m = read_zone_mark(line(c.text, 0, 0, 10, 10));
    EXPECT_EQ(m ? std::optional<std::string>(m->first) : std::nullopt, c.zone) << c.text;
  }

  const std::vector<OcrTextLine> lines = {
      line("PEP 12.3", 0, 0, 50, 10),      line("Z1.R1.4", 49, 0, 80, 10),
      line("Z1.R1.4", 50, 1, 80, 11),      // the same mark read twice
      line("PEP 12", 0, 20, 50, 30),       line("Z1.R1.3", 52, 20, 80, 30),
      line("PEP12.345", 0, 40, 50, 50),    line("Z1.R1.2", 52, 40, 80, 50),
      line("BIV1", 0, 42, 50, 52),         // its nearest mark is already taken
      line("Z1.R1.1", 50, 80, 80, 90),     // empty position in the column
      line("Z1.R1.9", 100, 120, 130, 130), // 50 from the column: not kept
  };
  const std::vector<ZoneLabel> labels = read_zone_labels(lines);
  // Six marks are read; the repeated one and the one far from the column drop out.
  ASSERT_EQ(labels.size(), 4U);
  // The terminal is the number after the point, here 3. "PEP 12" has none, and the three digits of
  // "PEP12.345" are too many to be one, though the text itself is kept.
  EXPECT_EQ(labels[0].borne, std::optional<std::uint32_t>(3));
  EXPECT_EQ(labels[1].borne, std::nullopt);
  EXPECT_EQ(labels[2].borne, std::nullopt);
  EXPECT_EQ(labels[2].equipment, "PEP12.345");
  EXPECT_EQ(labels[3].zone, "Z1.R1.1");
  EXPECT_EQ(labels[3].equipment, std::nullopt);
}

TEST(ZoneLabels, OddBoxesStayOrdered) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<OcrTextLine> lines;
  for (int i = 0; i < 40; ++i) {
    // Every third line gets NaN as its height and the rest are scattered. Plain "<" gives no valid
    // order once NaN is present, and sorting with it is undefined behaviour.
    const float y = i % 3 == 0 ? nan : static_cast<float>(i * 7 % 50);
    lines.push_back(line("Z1.R1." + std::to_string(i % 9 + 1), 10, y, 40, i % 5 == 0 ? nan : y + 0.2F));
    lines.push_back(line("PEP1." + std::to_string(i % 4 + 1), 0, y, 9, y + 10));
  }
  const auto labels = read_zone_labels(lines);
  // The check uses total_less because every plain comparison with NaN is false and would hide a
  // wrong order.
  for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_FALSE(total_less(labels[i].centre_y, labels[i - 1].centre_y));
  EXPECT_FALSE(group_zone_labels(labels).empty());
}

TEST(ZoneLabels, GroupsAndNames) {
  std::vector<ZoneLabel> labels;
  for (int i = 0; i < 5; ++i) labels.push_back({.zone = "Z1.R1." + std::to_string(5 - i), .short_zone = "Z1.R1",
                                                .centre_y = 20.0F * static_cast<float>(i)});
  labels.push_back({.zone = "Z2.R1.1", .short_zone = "Z2.R1", .centre_y = 100});
  const auto groups = group_zone_labels(labels);
  // Five labels of one zone split into four and one, as a group holds at most four here, and the
  // other zone starts the third group.
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].size(), 4U);

  auto named = [](std::vector<std::string> texts) {
    std::vector<ZoneLabel> g;
    for (auto& t : texts) g.push_back({.equipment = t});
    return chassis_group_name(g);
  };
  // The post after the name is left out, so CAB12 has two votes against one for CAB13.
  EXPECT_EQ(named({"CAB 12 BIV3", "CAB 12 BIV4", "CAB 13 BES1"}), "CAB12");
  EXPECT_EQ(named({"BIV3"}), "B1V3");
  EXPECT_EQ(named({"CAB 13 BES1", "CAB 12 BIV3"}), "CAB12");  // tie: the later value
  EXPECT_EQ(named({}), "");
}

TEST(ZoneLabels, AmbiguousAssignmentsWait) {
  const std::vector<ZoneLabel> group = {{.zone = "Z1.R1.1", .equipment = "ABCDEFGHIJ", .centre_y = 10}};
  const std::vector<BspItem> items = {{.bsp = "BSP ABCDEFGHIX"}, {.bsp = "BSP ABCDEFGHXJ"}, {.bsp = "BSP ZZZ"}};
  ItemResults r(items.size());
  // Both codes share nine of ten letters with the equipment text, so neither item may take the
  // group.
  assign_chassis_groups({0, 1}, {{"ABCDEFGHIX"}, {"ABCDEFGHXJ"}}, {group}, {}, RowsByZone({}), {}, r);
  EXPECT_FALSE(r.labels[0]);
  EXPECT_FALSE(r.labels[1]);
  // The same results can be used again because the first call left them empty. ZZZ shares no
  // letter with the group, so the first item now wins clearly.
  assign_chassis_groups({0, 2}, {{"ABCDEFGHIX"}, {"ZZZ"}}, {group}, {}, RowsByZone({}),
                        {line("BSP ABCDEFGH1J", 0, 30, 50, 40), line("BSP ZZZZZ", 0, 20, 50, 30)}, r);
  ASSERT_TRUE(r.labels[0]);
  // The line at 20 is closer to the group's centre at 10 than the one at 30, and closeness decides
  // even though the farther text looks more like the item.
  EXPECT_EQ(r.second_bsp[0], "BSP ZZZZZ");  // the nearest BSP line below the group
}

TEST(ZoneLabels, FallBackOnTheChassisName) {
  const std::vector<ZoneLabel> cab = {{.zone = "Z1.R1.1", .equipment = "CAB12"}};
  const std::vector<BspItem> items = {{.bsp = "BSP 1"}};
  ItemResults r(1);
  // The chassis name is taken from the item's labels, so they must be assigned before this step
  // runs.
  r.labels[0] = cab;
  // Both rows reduce to CAB12, and with two candidates the item stays without a row.
  match_by_chassis_name(items, {{.label = "cab 12"}, {.label = "CAB-12"}}, r);
  EXPECT_EQ(r.row[0], std::nullopt);
  match_by_chassis_name(items, {{.label = ""}, {.label = "cab 12"}}, r);
  EXPECT_EQ(r.row[0], RowMatch(1));
}

}  // namespace
}  // namespace unit_protocol_collection_schemas
}  // namespace qv::protocol::collection
