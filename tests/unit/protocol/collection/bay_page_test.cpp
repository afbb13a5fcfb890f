/*
 * Checks how a bay page becomes CepRow entries, first through the small label and position
 * predicates, then through read_bay_page, which combines the page's Markdown table with the
 * coordinates of its OCR lines. Rows are appended to a vector owned by the caller, Markdown rows
 * first, then those found by geometry alone.
 */
#include "protocol/collection/bay_page.hpp"

#include <gtest/gtest.h>

#include "unit/protocol/collection/printers.hpp"

namespace qv::protocol::collection {
namespace unit_protocol_collection_bay_page {


namespace {

using nlohmann::json;

// Arguments follow the field order of OcrTextLine. Vertical values grow downwards, so a larger top
// means lower on the page.
OcrTextLine line(std::string text, float left, float top, float right, float bottom) {
  return {std::move(text), left, top, right, bottom};
}

TEST(BayPage, LabelReaders) {
  struct Case {
    std::string text;
    std::optional<std::string> pip;
  };
  // A 1 or an L in the middle of the prefix is accepted as an I, and spaces are dropped. Zeros are
  // kept, as in 4-L05, while three digits on either side of the dash reject the label.
  const Case cases[] = {
      {"PIP 12-L3", "12-L3"}, {"P1P4-L05", "4-L05"}, {"PLP 1 - L 2", "1-L2"}, {"PIP123-L4", std::nullopt},
      {"PIP1-L", std::nullopt}, {"PIP-L1", std::nullopt}, {"PIP1-L123", std::nullopt}, {"VOIE 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pip_label(clean_line_text(c.text)), c.pip) << c.text;
  EXPECT_TRUE(is_post_label(line(" biv12 ", 0, 0, 1, 1)));
  EXPECT_FALSE(is_post_label(line("BIV123", 0, 0, 1, 1)));
  // The literal is split because a hex escape takes in every hex digit that follows, and E is one.
  EXPECT_TRUE(is_cep_label(line("\xD0\xA1" "EP7", 0, 0, 1, 1)));  // Cyrillic С

  const OcrTextLine cep = line("CEP3", 100, 100, 130, 110);
  EXPECT_TRUE(is_supply_left_of(cep, line("PEP1", 50, 120, 90, 130)));
  EXPECT_FALSE(is_supply_left_of(cep, line("PEP1", 50, 120, 100, 130)));  // right edge on the CEP's left edge
  EXPECT_FALSE(is_supply_left_of(cep, line("PEP1", 50, 88, 90, 98)));    // 12 points above
  EXPECT_FALSE(is_supply_left_of(cep, line("PEP123", 50, 120, 90, 130)));
}

TEST(BayPage, GeometryCompletesTheMarkdownRows) {
  const PageTexts pages = {{7, "Poste BIV1\n| PEP2 | CEP3 | |\n| | CEP5 VOIE 9 | |\n"}};
  // With centres 30 apart, a line belongs to a column when it lies within 15 of its centre: PIP
  // 3-L1 (centre 115) goes to CEP3, KM 12 (centre 145) to CEP4. Of the two PIP labels under CEP3
  // the nearer one counts.
  const PageWords words = {{7,
                            {
                                line("BIV1", 10, 10, 40, 30),
                                line("CEP3", 100, 100, 130, 110),
                                line("CEP4", 130, 100, 160, 110),  // centres 30 apart: half gap 15
                                line("PIP 3-L1", 100, 115, 130, 125),
                                line("VOIE 2 ALIM", 100, 125, 130, 135),
                                line("PIP 4-L2", 100, 135, 130, 145),
                                line("KM 12", 130, 115, 160, 125),  // 5 bytes with letters: a wiring label
                                line("PEP1", 40, 130, 90, 140),
                                line("PEP2", 40, 110, 90, 120),     // 10 below: nearer than 30 below
                                line("CEP0", 300, 100, 330, 110),
                                line("CEP07", 400, 300, 430, 310),
                                line("CEP3", 400, 400, 430, 410),   // same supply and number as the first
                            }}};
  const json bay = {{"code", "E12"}, {"folio", 3}, {"page", 7}, {"nom", "Baie 1"}};
  std::vector<CepRow> rows;
  read_bay_page(bay, pages, words, rows);
  // CEP3 takes its supply from Markdown and the rest from geometry, CEP5 exists in Markdown alone,
  // and CEP07 is read as 7 with no supply beside it. CEP0 gives no row.
  const std::vector<CepRow> expected = {
      {"BIV1", "PEP2", "VOIE 2 ALIM", "3-L1", "E12 f.3", 3, 7},
      {"BIV1", "", "VOIE 9", "", "E12 f.3", 5, 7},
      {"BIV1", "PEP2", "KM 12", "", "E12 f.3", 4, 7},
      {"BIV1", "", "", "", "E12 f.3", 7, 7},
  };
  EXPECT_EQ(rows, expected);
}

TEST(BayPage, SupplyKeepsRowsApartAndPostFallsBackToTheName) {
  // A Markdown row CEP 3 / PEP2 does not absorb the geometric CEP 3 / PEP1.
  const PageTexts pages = {{4, "| PEP2 | CEP3 |\n"}};
  const PageWords words = {{4, {line("CEP3", 100, 100, 130, 110), line("PEP1", 40, 100, 90, 110)}}};
  std::vector<CepRow> rows;
  read_bay_page({{"code", "E30"}, {"folio", 1}, {"page", 4}, {"nom", "Baie"}}, pages, words, rows);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].pep, "PEP1");
  EXPECT_EQ(rows[0].post, "Baie");  // no post code anywhere

  // Without OCR lines only the Markdown counts.
  rows.clear();
  // A code or name that is not text reads as empty, whereas the folio is written as JSON, which is
  // why the string "2" keeps its quotes in the source.
  read_bay_page({{"code", 5}, {"folio", "2"}, {"page", 4}, {"nom", 3}}, pages, {}, rows);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].post, "");
  EXPECT_EQ(rows[0].source, " f.\"2\"");
}

}  // namespace
}  // namespace unit_protocol_collection_bay_page
}  // namespace qv::protocol::collection
