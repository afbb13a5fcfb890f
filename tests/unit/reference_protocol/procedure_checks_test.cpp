/*
 * Exercises the range and consistency rules applied to records that have already been read,
 * together with their French messages. A check returns an empty result when the value is accepted
 * and a message when it is refused; verdict turns both into a string for the tables. Layouts are
 * built directly so that they can hold NaN and infinity, while most formats and rich texts go
 * through read first, which shows that the reader accepts them and the check alone refuses.
 * Several cases carry two faults to fix which one is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "reference_protocol/procedure/checks.hpp"
#include "reference_protocol/procedure/document.hpp"

namespace unit_reference_protocol_procedure_checks {
namespace {

using namespace qv::reference_protocol::procedure;

// The sense is the reverse of a read result: a CheckResult that tests true holds a refusal
// message.
std::string verdict(CheckResult r) { return r ? std::string(*r) : "ok"; }

// Reads a fixture that is expected to be valid. On failure it records the error and returns a
// default value, so the caller's remaining cases still run; ASSERT_TRUE could not be used in a
// function that returns a value.
template <class T>
T read(const std::string& text) {
  auto r = read_text<T>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : T{};
}

// The members are top, left, width, space before and line height, in that order. Zero is allowed
// for the left edge and the space before but not for the width, and 2400 is still accepted for all
// but the top, which is not tried there. NaN must be refused explicitly or through a positive
// range test, since a plain test for below zero is false for it.
TEST(ProcedureChecks, LayoutRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    BlockLayout layout;
    std::string verdict;
  } cases[] = {
      {{std::nullopt, 0, 1, 0, std::nullopt}, "ok"},
      {{-0.0, 2400, 2400, 2400, 2400}, "ok"},
      {{-1, 0, 1, 0, std::nullopt}, "Position de bloc invalide"},
      {{nan, 0, 1, 0, std::nullopt}, "Position de bloc invalide"},
      {{-1, 0, 0, 0, std::nullopt}, "Position de bloc invalide"},  // the position is looked at first
      {{std::nullopt, 0, 0, 0, std::nullopt}, "Disposition de bloc invalide"},
      {{std::nullopt, 2400.0001, 1, 0, std::nullopt}, "Disposition de bloc invalide"},
      {{std::nullopt, 0, 1, -1, std::nullopt}, "Disposition de bloc invalide"},
      {{std::nullopt, 0, inf, 0, std::nullopt}, "Disposition de bloc invalide"},
      {{std::nullopt, 0, 1, 0, 0.5}, "Disposition de bloc invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(check_block_layout(c.layout)), c.verdict) << write_text(c.layout);

  // The counts are tried on both sides of the limit with acceptable values: 500 heights pass and
  // 501 fail, and below 100 widths pass and 101 fail.
  EXPECT_EQ(verdict(check_row_heights(std::vector<double>(500, 12))), "ok");
  EXPECT_EQ(verdict(check_row_heights(std::vector<double>(501, 12))), "Hauteur de ligne invalide");
  // The bad height comes second, so looking at the first entry alone would not be enough.
  EXPECT_EQ(verdict(check_row_heights({12, 0.5})), "Hauteur de ligne invalide");
  EXPECT_EQ(verdict(check_column_widths(std::vector<double>(100, 2400))), "ok");
  EXPECT_EQ(verdict(check_column_widths(std::vector<double>(101, 10))), "Largeur de colonne invalide");
  EXPECT_EQ(verdict(check_column_widths({nan})), "Largeur de colonne invalide");
}

// Levels 0 to 3 and starts 1 to 1000000 are accepted at both ends, with 4, 0 and 1000001 just
// outside. Words are compared with their case, and a start is also accepted on a bullet list.
TEST(ProcedureChecks, FormatWords) {
  struct Case {
    std::string format;
    std::string verdict;
  } cases[] = {
      {R"({"level":0,"align":"left","list":"none"})", "ok"},
      {R"({"level":3,"align":"right","list":"ordered","start":1000000})", "ok"},
      {R"({"level":1,"align":"center","list":"bullet","start":1})", "ok"},
      {R"({"level":4,"align":"left","list":"none"})", "Mise en forme invalide"},
      {R"({"level":0,"align":"Left","list":"none"})", "Mise en forme invalide"},
      {R"({"level":0,"align":"justify","list":"none"})", "Mise en forme invalide"},
      {R"({"level":0,"align":"left","list":"Bullet"})", "Mise en forme invalide"},
      {R"({"level":0,"align":"left","list":"ordered","start":0})", "Mise en forme invalide"},
      {R"({"level":0,"align":"left","list":"ordered","start":1000001})", "Mise en forme invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(check_text_format(read<TextFormat>(c.format))), c.verdict) << c.format;
}

TEST(ProcedureChecks, RichTextRuns) {
  // The attributes are pasted directly before the text field, so a non-empty argument has to end
  // with a comma.
  auto run = [](const std::string& attributes) {
    return "[[{" + attributes + R"("text":"a","bold":false,"italic":false,"underline":false}]])";
  };
  struct Case {
    std::string rich;
    std::string verdict;
  } cases[] = {
      {run(""), "ok"},
      {run(R"("href":"mailto:poste@exemple.fr",)"), "ok"},
      {run(R"("href":"http://a",)"), "ok"},
      {run(R"("href":"https://a",)"), "ok"},
      {run(R"("href":"HTTPS://a",)"), "Lien invalide"},
      {run(R"("href":"ftp://a",)"), "Lien invalide"},
      {run(R"("href":"javascript:void",)"), "Lien invalide"},
      {run(R"("href":"https://a\nb",)"), "Lien invalide"},
      {run(R"("href":"https://a\u007f",)"), "Lien invalide"},
      {run(R"("href":"https://a\u0085",)"), "Lien invalide"},
      {run(R"("href":"https://a\u00a0",)"), "ok"},
      {run(R"("href":")" + std::string("https://") + std::string(1992, 'a') + "\","), "ok"},
      {run(R"("href":")" + std::string("https://") + std::string(1993, 'a') + "\","), "Lien invalide"},
      {run(R"("fontFamily":"Times New Roman",)"), "ok"},
      {run(R"("fontFamily":"arial",)"), "Style de texte invalide"},
      {run(R"("fontSize":72,)"), "ok"},
      {run(R"("fontSize":5,)"), "ok"},
      {run(R"("fontSize":72.5,)"), "Style de texte invalide"},
      {run(R"("fontSize":4.9,)"), "Style de texte invalide"},
      {run(R"("color":"#aBcD09",)"), "ok"},
      {run(R"("color":"#abcde",)"), "Style de texte invalide"},
      {run(R"("color":"abcdef",)"), "Style de texte invalide"},
      {run(R"("highlight":"#abcdeg",)"), "Style de texte invalide"},
      // The link of a run is looked at before its style.
      {run(R"("href":"ftp://a","fontSize":1,)"), "Lien invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(check_rich_text(read<RichText>(c.rich))), c.verdict) << c.rich;

  // Sizes are counted before any run is looked at.
  RichText big(1001);
  // The bad link sits in the last of 1001 paragraphs, so the expected size message shows that the
  // count is tested first.
  big[1000].push_back(read<qv::reference_protocol::procedure::Run>(R"({"href":"ftp://a","text":"","bold":false,"italic":false,"underline":false})"));
  EXPECT_EQ(verdict(check_rich_text(big)), "Texte riche trop volumineux");
  // Removes the surplus paragraph and the bad link with it, leaving exactly 1000 empty paragraphs,
  // which is accepted.
  big.pop_back();
  EXPECT_EQ(verdict(check_rich_text(big)), "ok");
  // One paragraph of 2001 default runs: the number of runs is limited as well as the number of
  // paragraphs.
  RichText wide(1, Paragraph(2001));
  EXPECT_EQ(verdict(check_rich_text(wide)), "Texte riche trop volumineux");
}

// The plain text joins the runs of a paragraph with nothing between them and puts one newline
// between paragraphs, none after the last. The block text must equal it exactly, so an extra final
// newline and a missing inner one are both refused.
TEST(ProcedureChecks, RichTextSpellsTheBlockText) {
  auto rich = read<RichText>(
      R"([[{"text":"Ouvrir ","bold":true,"italic":false,"underline":false},)"
      R"({"text":"le coffret","bold":false,"italic":false,"underline":false}],)"
      R"([{"text":"puis consigner","bold":false,"italic":false,"underline":false}]])");
  EXPECT_EQ(rich_text_plain(rich), "Ouvrir le coffret\npuis consigner");
  EXPECT_EQ(verdict(check_block_rich_text(rich, "Ouvrir le coffret\npuis consigner")), "ok");
  EXPECT_EQ(verdict(check_block_rich_text(rich, "Ouvrir le coffret\npuis consigner\n")),
            "Texte riche et texte de recherche incohérents");
  EXPECT_EQ(verdict(check_block_rich_text(rich, "Ouvrir le coffretpuis consigner")),
            "Texte riche et texte de recherche incohérents");
  EXPECT_EQ(verdict(check_block_rich_text({}, "")), "ok");
  // Two empty paragraphs still have one separator between them, so their plain text is a single
  // newline and not the empty string.
  EXPECT_EQ(verdict(check_block_rich_text({{}, {}}, "\n")), "ok");
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_checks
