/*
 * Checks the text helpers that make OCR readings comparable. Normalising and folding turn
 * look-alike characters into one form, code words and compact codes are cut from the text, and
 * comparison and similarity work on such codes. Further helpers pick a document's key, accept
 * dates, print page ranges, read CEP rows from bay tables and recognise cover pages. They hold no
 * shared state, so most tests are plain tables of input and result.
 */
#include "protocol/collection/ocr_text.hpp"

#include <gtest/gtest.h>

#include "unit/protocol/collection/printers.hpp"

namespace qv::protocol::collection {
namespace unit_protocol_collection_ocr_text {

namespace {

TEST(OcrText, NormalisationFoldsSpacesDashesAccentsAndCyrillic) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\x93"
  // followed directly by "Dieu" would swallow the D.
  const Case cases[] = {
      {"  H\xC3\xB4tel\xE2\x80\x93" "Dieu\xC2\xA0 ", "HOTEL-DIEU"},
      {" \t\xE2\x80\x83\n", ""},
      {"\xC3\x91" "and\xC3\xBA", "\xC3\x91" "AND\xC3\xBA"},  // Ñ and ú are outside the accent list
      {"P\xD0\xBESTE", "POSTE"},                             // small Cyrillic o
      {"a  \t b", "A B"},
      {"\xC3\xA7" "a \xE2\x80\x94 \xC3\x89t\xC3\xA9", "CA - ETE"},
      {"x\xFFy", "X\xFFY"},  // a stray byte is kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_ocr_text(c.in), c.out) << c.in;
  // The small Cyrillic letter turns into a capital P, while the Latin x keeps its case, so folding
  // is not the same as capitalising.
  EXPECT_EQ(fold_ocr_confusables("\xD0\x90\xD1\x80x"), "APx");
}

TEST(OcrText, CodeWordsAndCompactCodes) {
  // Dashes are trimmed from the ends of a word but kept inside it. Accented letters separate
  // words, so only "t" is left of the first word below.
  EXPECT_EQ(code_words("--A-1--, b/2"), (std::vector<std::string>{"A-1", "b", "2"}));
  EXPECT_TRUE(code_words("-").empty());
  EXPECT_TRUE(code_words("").empty());
  EXPECT_EQ(code_words("\xC3\xA9t\xC3\xA9 E12"), (std::vector<std::string>{"t", "E12"}));

  struct Case {
    std::string in;
    bool drop;
    std::string out;
  };
  // The flag drops long digit runs: "007" and "0012" go, "12" stays. Without it only leading zeros
  // go, and an all-zero run keeps one 0.
  const Case cases[] = {
      {"BSP", false, ""},     {"0", false, "0"},         {"A0012B", true, "AB"}, {"A0012B", false, "A12B"},
      {"A12B", true, "A12B"}, {"bsp-007a", false, "7A"}, {"bsp-007a", true, "A"}, {"000", false, "0"},
      {"\xD0\x92SP1", false, "1"},  // Cyrillic B folded before "BSP" is removed
      {"\xC3\xA9" "A1", false, "A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_code(c.in, c.drop), c.out) << c.in << " " << c.drop;
  // Only capitals are folded, so small letters must be raised beforehand.
  EXPECT_EQ(fold_digit_lookalikes("ILOQSZ ilo"), "110052 ilo");
}

TEST(OcrText, CodeComparisonAndSimilarity) {
  // Two blank texts do not match, yet two different texts made only of marks do.
  EXPECT_FALSE(same_code(" ", ""));
  EXPECT_TRUE(same_code("ab-1", "AB1"));
  EXPECT_TRUE(same_code("--", "/"));
  EXPECT_FALSE(same_code("AB1", "AB2"));

  EXPECT_FLOAT_EQ(lcs_ratio("ABCD", "ABCD"), 1.0F);
  // Two shared characters over the longer length of four give 0.5.
  EXPECT_FLOAT_EQ(lcs_ratio("ABCD", "AB"), 0.5F);
  EXPECT_FLOAT_EQ(lcs_ratio("", "AB"), 0.0F);
  EXPECT_FLOAT_EQ(lcs_ratio("\xC3\xA9t\xC3\xA9", "\xC3\xA9t"), 2.0F / 3.0F);  // characters, not bytes

  // Short compact codes: the plain ratio of the digit-folded texts.
  EXPECT_FLOAT_EQ(designation_similarity("AB1", "AB2"), lcs_ratio("AB1", "AB2"));
  // Long compact codes that agree beat a poor text ratio.
  EXPECT_FLOAT_EQ(designation_similarity("abcdef", "a-b-c-d-e-f"), 1.0F);
  EXPECT_FLOAT_EQ(lcs_ratio("abcdef", "a-b-c-d-e-f"), 6.0F / 11.0F);
}

TEST(OcrText, DocumentCodeKeys) {
  struct Case {
    std::string in;
    bool numeric;
    std::string out;
  };
  // With the flag set the key is the number without leading zeros, and eleven digits give nothing.
  // Otherwise the last valid E code wins over later words, and the last word serves when there is
  // none.
  const Case cases[] = {
      {"N\xC2\xB0 0012", true, "12"},
      {"12345678901", true, ""},
      {"000", true, "0"},
      {"aucun", true, ""},
      {"Plan E12-3 indice B", false, "E12-3"},
      {"SCHEMA-ab", false, "AB"},
      {"E12- E1-2-3 E123-04 fin", false, "E123-04"},
      {"plan general", false, "GENERAL"},
      {"SCHEMA-ABCDE", false, "SCHEMA-ABCDE"},
      {"   ", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(document_code_key(c.in, c.numeric), c.out) << c.in;
  EXPECT_FALSE(is_e_code("E12-"));
  EXPECT_FALSE(is_e_code("E1"));
  EXPECT_TRUE(is_e_code("E12"));
}

TEST(OcrText, DatesAndPageRanges) {
  EXPECT_EQ(collection_date_field(" 2024-03-05 "), "2024-03-05");
  EXPECT_EQ(collection_date_field("05/03/2024"), "");
  EXPECT_EQ(collection_date_field(20240305), "");
  EXPECT_EQ(collection_date_field("2024-02-30"), "");
  EXPECT_EQ(collection_date_field(nullptr), "");

  EXPECT_EQ(format_page_ranges({1, 2, 3, 5, 7, 8}), "1-3, 5, 7-8");
  EXPECT_EQ(format_page_ranges({}), "");
  EXPECT_EQ(format_page_ranges({9}), "9");
}

TEST(OcrText, CepRowsOfBayTables) {
  const std::string page =
      "Poste biv12\n"
      "| PEP4 | CEP 3 VOIE 1 PIP 12 |\r\n"
      "| pep4 | CEP3 voie 1 PIP12 | CEP3 autre |\n"
      "| CEP07 signal PIP | CEP0 rien |\n"
      "| PEU2 | CEP3 |\n"
      "texte CEP9 hors tableau\n";
  const CepRows r = read_cep_rows(page);
  EXPECT_EQ(r.post, "BIV12");
  // PEP4 with CEP 3 comes three times and the first reading stays. CEP 0 is dropped, and the same
  // CEP under PEU2 is a row of its own.
  ASSERT_EQ(r.rows.size(), 3U);
  EXPECT_EQ(r.rows[0], (CepRow{.pep = "PEP4", .label = "VOIE 1", .pip = "12", .cep = 3}));
  EXPECT_EQ(r.rows[1], (CepRow{.pep = "", .label = "SIGNAL", .pip = "", .cep = 7}));
  EXPECT_EQ(r.rows[2], (CepRow{.pep = "PEU2", .label = "", .pip = "", .cep = 3}));
  EXPECT_EQ(read_cep_rows("rien").post, "");
}

TEST(OcrText, CoverPages) {
  EXPECT_TRUE(is_cover_page(1, ""));
  EXPECT_TRUE(is_cover_page(5, "code E00012-bord-01"));
  EXPECT_TRUE(is_cover_page(7, "Folios ins\xC3\xA9r\xC3\xA9s"));
  EXPECT_FALSE(is_cover_page(5, "plan de voies"));
}

}  // namespace
}  // namespace unit_protocol_collection_ocr_text
}  // namespace qv::protocol::collection
