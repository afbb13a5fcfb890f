// The term tokenizer, the word set and the check of search texts.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/text_rules.hpp"

namespace unit_knowledge_text_rules {
namespace kn = qv::knowledge;

namespace {

// Copying in the set's iteration order gives a sorted vector without duplicates, so expected lists
// are written in byte order: "+5", "-5", "10", "a10", and "é" after the ASCII letters.
std::vector<std::string> list(const std::set<std::string>& s) { return {s.begin(), s.end()}; }
using Texts = std::vector<std::string>;

}  // namespace

TEST(Tokenizer, KeepsSignedMarksAndFoldsCaseButNotAccents) {
  struct Case {
    std::string text;
    Texts terms;
  };
  // Signs stay only in a term that also holds a letter or digit: "+" and "--" give nothing, "+-+a"
  // is kept whole. The literals with control bytes are split because a hex escape takes every hex
  // digit after it: "\x01CV12" would read the C as part of the escape.
  const std::vector<Case> cases = {
      {"", {}},
      {"  ,;  ", {}},
      {"Poste CV\u221212+ d\u2019aiguille", {"aiguille", "cv-12+", "d", "poste"}},
      {"-5 V", {"-5", "v"}},
      {"+", {}},
      {"--", {}},
      {"+-+a", {"+-+a"}},
      {"l'aiguille", {"aiguille", "l"}},
      {"A.B_c", {"a", "b", "c"}},
      {"ÉCLAIRAGE Éclairage", {"éclairage"}},
      {"x²", {"x²"}},
      {"CV12 cv12 Cv12", {"cv12"}},
      {"é a10 10 -5 +5", {"+5", "-5", "10", "a10", "é"}},
      // Control characters and invalid bytes separate like punctuation.
      {"relais\x01" "CV12\t\xff" "24V+", {"24v+", "cv12", "relais"}},
      // Full lower-case mapping with the final sigma.
      {"\u039f\u0394\u039f\u03a3", {"\u03bf\u03b4\u03bf\u03c2"}},
      // Only the minus sign is folded; the figure dash separates.
      {"CV\u201212", {"12", "cv"}},
  };
  for (const auto& c : cases) EXPECT_EQ(list(kn::tokenize_search_text(c.text)), c.terms) << c.text;
}

TEST(WordSet, SplitsOnEverythingButLettersAndDigits) {
  EXPECT_EQ(list(kn::word_set("CV12/CV14 - Relais ÉTAT")), (Texts{"cv12", "cv14", "relais", "état"}));
  // The sign is dropped here, where the tokenizer keeps "24v+".
  EXPECT_EQ(list(kn::word_set("alimentation 24V+")), (Texts{"24v", "alimentation"}));
  EXPECT_EQ(list(kn::word_set("année 2024, poste A1 et 1a")), (Texts{"1a", "2024", "a1", "année", "et", "poste"}));
  // Numeric characters such as ½ and Ⅻ count as part of a word, and the Roman numeral is
  // lower-cased too.
  EXPECT_EQ(list(kn::word_set("tension ½ — Ⅻ")), (Texts{"tension", "½", "ⅻ"}));
}

TEST(SearchText, RefusesWhatCannotBeSearched) {
  struct Case {
    std::string text;
    const char* outcome;  // "ok", "invalid" or "budget"
  };
  // Gives "ax bx ... mx ", thirteen distinct words in 39 bytes, so the length limit plays no part
  // in the refusal.
  std::string thirteen;
  for (char c = 'a'; c < 'a' + 13; ++c) thirteen += std::string(1, c) + "x ";
  // Thirty-six words but twelve distinct ones, in 108 bytes: it passes only if repeats are not
  // counted.
  std::string twelve_repeated;
  for (int i = 0; i < 3; ++i)
    for (char c = 'a'; c < 'a' + 12; ++c) twelve_repeated += std::string(1, c) + "y ";
  // Blank or malformed text and text over 200 characters are "invalid"; text that has characters
  // but no word, or more than twelve distinct words, is "budget". In "\xc3(" the lead byte lacks
  // its continuation byte.
  const std::vector<Case> cases = {
      {"", "invalid"},
      {"   \t\u00a0\u3000", "invalid"},
      {std::string(200, 'a'), "ok"},
      {std::string(201, 'a'), "invalid"},
      {"  " + std::string(199, 'a'), "invalid"},  // the untrimmed length counts
      {"?!.;--++", "budget"},
      {"\x01\x02\x7f", "budget"},
      {"relais\x01tension", "ok"},
      {"bad \xc3(", "invalid"},
      {thirteen, "budget"},
      {twelve_repeated, "ok"},
      {"relais relais relais relais relais relais relais relais relais relais relais relais relais", "ok"},
      // Words are counted once lower-cased: thirteen spellings of one word are one word.
      {"relais Relais RELAIS rElais reLais relAis relaIs relaiS RElais RELais RELAis RELAIs rELAIS", "ok"},
  };
  for (const auto& c : cases) {
    auto r = kn::check_search_text(c.text);
    // The error is read only once the result is known to have failed.
    const std::string got = r ? "ok" : r.error().is_budget_exceeded() ? "budget" : "invalid";
    EXPECT_EQ(got, c.outcome) << c.text;
    if (!r && !r.error().is_budget_exceeded()) {
      EXPECT_EQ(r.error().message(), "recherche invalide");
    }
  }
  auto q = kn::check_search_text("Relais CV-12 RELAIS 24V+");
  // Stops the test here on a refusal, since the next lines dereference the result.
  ASSERT_TRUE(q);
  // "CV-12" splits into two words but stays one token, and both lists come sorted with the two
  // spellings of "relais" merged.
  EXPECT_EQ(q->words, (Texts{"12", "24v", "cv", "relais"}));
  EXPECT_EQ(q->tokens, (Texts{"24v+", "cv-12", "relais"}));
}

TEST(SearchTerms, IdentifiersAPassageMustHold) {
  struct Case {
    std::string text;
    Texts terms;
  };
  // "24V+" yields both its bare word and its signed token. "x-" is kept without a digit, while
  // "2024" and "-5", which have no letter, are left out.
  const std::vector<Case> cases = {
      {"CV12/CV14 - Relais ÉTAT", {"cv12", "cv14"}},
      {"tension du CV12 ?", {"cv12"}},
      {"tension du relais", {}},
      {"alimentation 24V+", {"24v", "24v+"}},
      {"année 2024, poste A1 et 1a", {"1a", "a1"}},
      {"mesure 2b et ٣a", {"2b"}},  // an Arabic-Indic digit is no ASCII digit
      {"signal −5 et X−", {"x-"}},
  };
  for (const auto& c : cases) EXPECT_EQ(list(kn::search_terms(c.text)), c.terms) << c.text;

  const auto plus = kn::search_terms("alimentation 24V+");
  // The passage holds the word "24v", but its token folds to "24v-", so the term "24v+" is
  // missing.
  EXPECT_FALSE(kn::text_matches_terms("Alimentation 24V− du poste", plus));
  EXPECT_TRUE(kn::text_matches_terms("Alimentation 24V+ du poste", plus));
  const auto two = kn::search_terms("CV12 CV14");
  EXPECT_TRUE(kn::text_matches_terms("les circuits cv14 et CV12", two));
  EXPECT_FALSE(kn::text_matches_terms("le circuit CV12 seul", two));
  // With no terms required, nothing can be missing.
  EXPECT_TRUE(kn::text_matches_terms("rien", {}));
  // The letter may be accented.
  EXPECT_TRUE(kn::has_digit_and_letter("é1"));
  EXPECT_FALSE(kn::has_digit_and_letter("2024"));
  EXPECT_FALSE(kn::has_digit_and_letter("relais"));
}

}  // namespace unit_knowledge_text_rules
