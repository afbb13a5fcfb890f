// The pure rules of the Management dossier: file names and indices, passages of an OCR text, search terms.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/management/management.hpp"

namespace unit_commands_management_rules {
namespace mg = qv::commands::management;
using mg::Passage;

namespace {

// Checks string and byte rules that need neither database nor network. They follow a document's
// path: its extension gives a kind that the first bytes must confirm, its name gives an index and
// a display name, its OCR text is cut into passages tied to pages, and a typed query becomes
// terms, then a full-text match expression. Rows of input and expected result cover the limits of
// each rule.
TEST(ManagementImportRules, KindsAndContent) {
  struct Case {
    const char* path;
    std::optional<std::string> kind;
  };
  // The kind is the lowercased extension of the last path component: "jpeg" and "jpg" stay
  // distinct, a name that is only ".pdf" has none, and a dot in a folder name does not count.
  const Case cases[] = {
      {"/a/Plan.PDF", "pdf"}, {"/a/x.jpeg", "jpeg"}, {"/a/x.JPG", "jpg"}, {"/a/x.png", "png"},
      {"/a/x.txt", std::nullopt}, {"/a/x", std::nullopt}, {"/a/.pdf", std::nullopt}, {"/a.pdf/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mg::import_kind(c.path), c.kind) << c.path;

  auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  // The whole signature is required, so content one byte short of it is refused.
  EXPECT_TRUE(mg::content_matches_kind("pdf", bytes("%PDF-")));
  EXPECT_FALSE(mg::content_matches_kind("pdf", bytes("%PDF")));
  EXPECT_TRUE(mg::content_matches_kind("jpg", bytes("\xFF\xD8\xFF")));
  EXPECT_FALSE(mg::content_matches_kind("jpeg", bytes("\xFF\xD8")));
  EXPECT_TRUE(mg::content_matches_kind("png", bytes(std::string("\x89PNG\r\n\x1a\n", 8))));
  EXPECT_FALSE(mg::content_matches_kind("png", bytes("%PDF-1.7")));
}

TEST(ManagementImportRules, NamesAndIndices) {
  struct Case {
    const char* name;
    const char* indice;
  };
  // The index is the last part of a name with at least two dashes: "PLAN-B" has one dash too few,
  // "ABCD" is too long, and "é" is not accepted. Case is kept, as in "c1".
  const Case cases[] = {
      {"PLAN-123-B.pdf", "B"}, {"PLAN-B.pdf", ""}, {"PLAN-12-ABCD.pdf", ""}, {"A-B-c1.x.pdf", ""},
      {"A-B-c1.pdf", "c1"},    {"A-B-.pdf", ""},   {"A-B-é.pdf", ""},         {"sans", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mg::indice_from_file_name(c.name), c.indice) << c.name;

  // A typed index wins once trimmed; a blank one falls back to the file name.
  EXPECT_EQ(mg::version_indice(std::string("  "), "PLAN-1-B.pdf"), "B");
  EXPECT_EQ(mg::version_indice(std::string(" 2 "), "PLAN-1-B.pdf"), "2");
  // Each "é" takes two bytes in UTF-8, so 45 of them make 90 bytes and the limit keeps the first
  // 80. Counting bytes instead would keep only 20 letters.
  std::string accents45;
  for (int i = 0; i < 45; ++i) accents45 += "é";
  EXPECT_EQ(mg::version_indice(accents45, "x.pdf"), accents45.substr(0, 80));  // 40 characters

  EXPECT_EQ(mg::import_file_name("/tmp/dossier/Plan 1.pdf"), "Plan 1.pdf");
  EXPECT_EQ(mg::import_file_name("/tmp/dossier/"), "Document");
  EXPECT_EQ(mg::import_file_name("/tmp/a\\b.pdf"), "a_b.pdf");
  EXPECT_EQ(mg::download_file_name("Plan: 1/2\\3"), "Plan- 1-2-3");
  EXPECT_EQ(mg::download_file_name(std::string(250, 'a')).size(), 200u);

  // The two lookups know different sections: "101" has a document label but no import label.
  EXPECT_EQ(mg::import_section_label("105.05"), "Accueil sécurité");
  EXPECT_EQ(mg::import_section_label("101"), std::nullopt);
  EXPECT_EQ(mg::document_section_label("101"), "Offre");
  EXPECT_EQ(mg::document_section_label("999"), std::nullopt);
}

TEST(ManagementPassages, PagesParagraphsAndCuts) {
  // With the blank line between them, 400 and 500 characters make 902 and stay one passage, while
  // 500 and 500 make 1,002 and are split.
  const std::string p400(400, 'a');
  const std::string p500(500, 'b');
  std::string long_with_accent(1799, 'c');
  long_with_accent += "é";  // straddles byte 1,800
  long_with_accent += std::string(100, 'd');
  struct Case {
    std::string markdown;
    std::vector<Passage> passages;
  };
  // Text before any marker belongs to page 1. A marker whose number does not read, or is too
  // large, leaves its remainder as text. A page without text, like page 5, gives no passage. A
  // paragraph of 4,000 characters is cut into 1,800, 1,800 and 400, and a cut never splits a UTF-8
  // character.
  const std::vector<Case> cases = {
      {"<!-- page 3 -->\n\nUn.\n\nDeux.\n\n<!-- page 4 -->\n\nTrois.", {{3, "Un.\n\nDeux."}, {4, "Trois."}}},
      {"Avant.\n\n<!-- page x -->\n\nSuite.", {{1, "Avant."}, {1, "x -->\n\nSuite."}}},
      {"<!-- page +12 -->Texte", {{12, "Texte"}}},
      {"<!-- page 99999999999 -->\n\nTexte", {{1, "99999999999 -->\n\nTexte"}}},
      {p500 + "\n\n" + p500, {{1, p500}, {1, p500}}},
      {p400 + "\n\n" + p500, {{1, p400 + "\n\n" + p500}}},
      {std::string(4000, 'z'), {{1, std::string(1800, 'z')}, {1, std::string(1800, 'z')}, {1, std::string(400, 'z')}}},
      {long_with_accent, {{1, std::string(1799, 'c')}, {1, "é" + std::string(100, 'd')}}},
      {"  \n\n \n\n", {}},
      {"<!-- page 2 -->\n\nA\n\n<!-- page 5 -->\n\n<!-- page 6 -->\n\nB", {{2, "A"}, {6, "B"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mg::split_markdown_passages(c.markdown), c.passages) << c.markdown.substr(0, 60);
}

TEST(ManagementSearchTerms, TermsAndMatchExpression) {
  struct Case {
    const char* query;
    std::vector<std::string> terms;
  };
  // Punctuation is stripped at the ends of a term but kept inside, as in "K.P" and "12/3". Terms
  // of one character are dropped, "é" included despite its two bytes, and a thirteenth term is
  // ignored.
  const Case cases[] = {
      {"d'aiguillage PRCI", {"aiguillage", "PRCI"}},
      {"--K.P.--", {"K.P"}},
      {"a / - é", {}},
      {"Réglage « été » 12/3", {"Réglage", "été", "12/3"}},
      {"a1 b2 c3 d4 e5 f6 g7 h8 i9 j10 k11 l12 m13", {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9", "j10", "k11", "l12"}},
      {"x\"y", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mg::search_query_terms(c.query), c.terms) << c.query;
  // Each term becomes a quoted prefix, so "aiguillage" also finds "aiguillages", and AND requires
  // all of them in the same passage.
  EXPECT_EQ(mg::fts_match_expression({"aiguillage", "PRCI"}), "\"aiguillage\"* AND \"PRCI\"*");
  // A double quote can never close the phrase early.
  EXPECT_EQ(mg::fts_query_terms({"a\"b\""}), std::vector<std::string>{"\"ab\"*"});
}

}  // namespace

}  // namespace unit_commands_management_rules
