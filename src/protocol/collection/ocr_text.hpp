#pragma once
// Text rules for OCR output of collected dossiers: Cyrillic look-alikes, accents, case, dashes and odd
// spaces are folded before any comparison; codes are compacted so that "bsp-007a" and "7A" meet.
// Every function is pure and total: it never fails and keeps no state.
//
//   normalize_ocr_text("Hôtel–Dieu")       // "HOTEL-DIEU"
//   compact_code("bsp-007a", true)         // "A"
//   format_page_ranges({1, 2, 3, 5})       // "1-3, 5"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::protocol::collection {

// One CEP row of a bay page's tables; the parser fills the empty fields later.
struct CepRow {
  std::string post;
  std::string pep;
  std::string label;
  std::string pip;
  std::string source;
  std::uint32_t cep = 0;
  std::uint32_t page = 0;
  bool operator==(const CepRow&) const = default;
};

struct CepRows {
  std::string post;  // "BIV…"/"BES…" code of the page, empty when none
  std::vector<CepRow> rows;
};

bool is_ascii_alnum(char c);

// Cyrillic capitals and smalls that look like Latin letters become the Latin capitals.
std::string fold_ocr_confusables(std::string_view text);

// Comparison form: confusables folded, runs of white space as one space, en/em dash as "-", French
// accented vowels and ç without accent, a-z in capitals, trimmed.
std::string normalize_ocr_text(std::string_view text);

// Pieces between characters other than "-" and ASCII letters/digits, outer dashes removed, empty dropped.
std::vector<std::string> code_words(std::string_view text);

// I L O Q S Z read as 1 1 0 0 5 2.
std::string fold_digit_lookalikes(std::string_view text);

// ASCII letters and digits in capitals, a leading "BSP" removed, leading zeros of numbers removed;
// numbers of more than two digits dropped when asked.
std::string compact_code(std::string_view text, bool drop_long_numbers);

std::string alnum_upper(std::string_view text);

// Same ASCII letters and digits, case aside; a blank first text matches nothing.
bool same_code(std::string_view a, std::string_view b);

// Longest common subsequence of the characters over the longer character count; 0 when one is empty.
float lcs_ratio(std::string_view a, std::string_view b);

float designation_similarity(std::string_view a, std::string_view b);

// "E", 2 or 3 digits, optionally "-" and 1 or 2 digits.
bool is_e_code(std::string_view word);

// Numeric: the first number of the text in decimal ("0012" → "12"). Otherwise the last E-code word,
// else a short alphanumeric tail after the last "-", else the last word.
std::string document_code_key(std::string_view text, bool numeric);

// A "%Y-%m-%d" calendar date (trimmed) held by a JSON string, else the empty text.
std::string collection_date_field(const nlohmann::json& value);

// Ascending page numbers as "1-3, 5, 7-8".
std::string format_page_ranges(const std::vector<std::uint32_t>& pages);

// The post code and the CEP rows of a page's Markdown tables.
CepRows read_cep_rows(std::string_view page_text);

// Page 1, or a page whose text names a cover sheet or a directory of cover sheets.
bool is_cover_page(std::uint32_t page, std::string_view text);

}  // namespace qv::protocol::collection
