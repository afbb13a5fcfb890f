#pragma once
// The text rules shared by the full-text searches: the term tokenizer (signs "+" and "-" kept inside
// equipment marks such as "CV-12+"), the word set (runs of letters and digits, lower-cased) and the
// check of a search text. Texts are UTF-8; invalid bytes separate like punctuation.
//
//   auto query = check_search_text("relais CV-12");   // words {"12","cv","relais"}, tokens {"cv-12","relais"}
//   if (!query) …                                     // blank, over 200 bytes, no word or over 12 words

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/error.hpp"

namespace qv::knowledge {

// A search text accepts at most this many bytes and this many distinct words.
inline constexpr std::size_t kSearchTextMaxBytes = 200;
inline constexpr std::size_t kSearchMaxWords = 12;
inline constexpr std::string_view kInvalidSearchMessage = "recherche invalide";

// Unicode Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// Full default lower-case mapping of a UTF-8 text (final sigma by context).
std::string to_lower(std::string_view text);
// Full default upper-case mapping of a UTF-8 text ("ß" becomes "SS").
std::string to_upper(std::string_view text);

// The distinct terms of a text in ascending byte order: U+2212 becomes "-", terms are the runs of
// letters, digits, "+" and "-" holding at least one letter or digit, lower-cased.
std::set<std::string> tokenize_search_text(std::string_view text);

// The distinct lower-cased runs of letters and digits, in ascending byte order.
std::set<std::string> word_set(std::string_view text);

// Whether a text holds an ASCII digit and a letter (ASCII or any Unicode alphabetic character).
bool has_digit_and_letter(std::string_view text);

// The exact identifiers of a query, distinct, ascending: its words holding a digit and a letter (cv12, 24v)
// and its terms ending in "+" or "-" holding a letter (24v+). A passage must hold every one of them.
std::set<std::string> search_terms(std::string_view text);

// Whether every term is among the text's words or terms (always, with no term).
bool text_matches_terms(std::string_view text, const std::set<std::string>& terms);

struct SearchQuery {
  std::vector<std::string> words;   // 1 to 12, ascending byte order
  std::vector<std::string> tokens;  // tokenize_search_text of the query
};

// Refuses a text over 200 bytes (untrimmed), blank or not UTF-8 ("recherche invalide"), and a text with no
// word or more than 12 distinct words (budget exceeded).
KnowledgeResult<SearchQuery> check_search_text(std::string_view text);

}  // namespace qv::knowledge
