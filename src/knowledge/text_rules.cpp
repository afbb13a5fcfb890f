/*
 * Cuts UTF-8 text into lower-cased words and signed terms, and compares texts with them. Both cuts
 * go through for_each_run, which finds the runs; the callers differ in the extra characters they
 * accept and in what they keep. Search_terms and check_search_text build on the two resulting
 * sets, and text_matches_terms looks terms up in them. Characters beyond ASCII are classified and
 * case-mapped through ICU. When it is absent the functions still answer, but is_alphanumeric knows
 * ASCII only and the case mappings return non-ASCII texts unchanged.
 */
#include "knowledge/text_rules.hpp"

#include <memory>

#include "domain/icu.hpp"
#include "domain/text.hpp"

namespace qv::knowledge {
namespace {

constexpr char32_t kMinusSignChar = 0x2212;

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// unique_ptr calls this only for a non-null map, which exists only if the library was loaded.
struct CaseMapCloser {
  void operator()(UCaseMap* m) const { icu_library()->ucasemap_close(m); }
};

// The root locale's mapping (no Turkish or Lithuanian rules); one per thread, as UCaseMap is not shared. None
// without ICU.
UCaseMap* root_case_map() {
  // Opened at a thread's first call and closed when that thread ends. A null result is kept too,
  // so the thread does not try again.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = []() -> std::unique_ptr<UCaseMap, CaseMapCloser> {
    const IcuLibrary* icu = icu_library();
    if (!icu) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(icu->ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  }();
  return map.get();
}

// Calls `piece(begin, end, has_alnum)` for every maximal run of characters that `member` accepts; invalid
// bytes end a run.
template <class Member, class Piece>
void for_each_run(std::string_view text, Member member, Piece piece) {
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_run = false;
  bool has_alnum = false;
  // The loop takes one extra turn at pos == text.size(), where `inside` stays false, so that a run
  // reaching the end of the text is closed like any other.
  while (pos <= text.size()) {
    // An invalid byte keeps this length of 1, so reading resumes at the very next byte.
    std::size_t length = 1;
    bool inside = false;
    bool alnum = false;
    if (pos < text.size()) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c < 0x80) {
        alnum = is_ascii_alnum(c);
        // `member` is consulted for ASCII only; beyond it, only letters and digits join a run. A
        // sign such as U+2212 must therefore be folded to ASCII beforehand.
        inside = alnum || member(static_cast<char32_t>(c));
      } else if (auto d = text::decode_utf8_at(text, pos)) {
        length = d->length;
        alnum = is_alphanumeric(d->code);
        inside = alnum;
      }
    }
    if (inside) {
      if (!in_run) {
        in_run = true;
        start = pos;
        has_alnum = false;
      }
      has_alnum = has_alnum || alnum;
    } else if (in_run) {
      in_run = false;
      piece(start, pos, has_alnum);
    }
    pos += length;
  }
}

}  // namespace

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(static_cast<unsigned char>(c));
  const IcuLibrary* icu = icu_library();
  // Without ICU an accented letter ends a run: "relé5" gives "rel" and "5".
  if (!icu) return false;
  const auto code = static_cast<UChar32>(c);
  if (icu->u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  switch (icu->u_charType(code)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out(text);
  if (ascii) {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // One non-ASCII character sends the whole text through ICU, so without a map even its ASCII
  // capitals stay as they are.
  UCaseMap* map = root_case_map();
  if (map == nullptr) return out;
  // Lower-casing grows a text by at most three times (U+0130 gives two characters of three bytes from two).
  std::string lowered(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = icu_library()->ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
  // A result too long for the buffer is a failure too, so the caller gets the original text and
  // never a truncated one.
  if (U_FAILURE(status) || written < 0) return out;
  lowered.resize(static_cast<std::size_t>(written));
  return lowered;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  UCaseMap* map = root_case_map();
  if (map == nullptr) return out;
  // Three times the size covers the worst growth here as well: U+0390 takes two bytes and its
  // upper case, three characters of two bytes each, takes six.
  std::string upper(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = icu_library()->ucasemap_utf8ToUpper(map, upper.data(), static_cast<int32_t>(upper.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) || written < 0) return out;
  upper.resize(static_cast<std::size_t>(written));
  return upper;
}

std::set<std::string> tokenize_search_text(std::string_view text) {
  // The minus sign technicians type in setpoints ("−5") is the same sign as "-".
  std::string folded;
  // Folding never lengthens the text: U+2212 shrinks from three bytes to one and the rest is
  // copied as is.
  folded.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = text::decode_utf8_at(text, pos);
    if (d && d->code == kMinusSignChar) {
      folded.push_back('-');
      pos += d->length;
    } else {
      // Other characters are copied one byte at a time, and invalid bytes are kept so that they
      // still separate runs below.
      folded.push_back(text[pos]);
      ++pos;
    }
  }
  std::set<std::string> terms;
  for_each_run(
      folded, [](char32_t c) { return c == U'+' || c == U'-'; },
      [&](std::size_t begin, std::size_t end, bool has_alnum) {
        // A run of signs alone, such as "+-", is dropped, while "−5" gives "-5". The view points
        // into `folded`, so the cut must finish before that string goes.
        if (has_alnum) terms.insert(to_lower(std::string_view(folded).substr(begin, end - begin)));
      });
  return terms;
}

// No extra character is accepted, so signs separate: "CV-12+" gives "12" and "cv".
std::set<std::string> word_set(std::string_view text) {
  std::set<std::string> words;
  for_each_run(
      text, [](char32_t) { return false; },
      [&](std::size_t begin, std::size_t end, bool) { words.insert(to_lower(text.substr(begin, end - begin))); });
  return words;
}

bool has_digit_and_letter(std::string_view text) {
  bool digit = false;
  bool letter = false;
  // Stops as soon as both are found.
  for (std::size_t pos = 0; pos < text.size() && !(digit && letter);) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      digit = digit || (c >= '0' && c <= '9');
      letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      ++pos;
    } else if (auto d = text::decode_utf8_at(text, pos)) {
      letter = letter || has_binary_property(d->code, UCHAR_ALPHABETIC);
      pos += d->length;
    } else {
      ++pos;
    }
  }
  return digit && letter;
}

// "CV12 24V+ 5-" gives "24v", "24v+" and "cv12"; "5-" is left out for want of a letter. "CV-12"
// gives nothing: its words "cv" and "12" each lack one kind, and its term does not end in a sign.
std::set<std::string> search_terms(std::string_view text) {
  std::set<std::string> terms;
  for (auto& word : word_set(text))
    if (has_digit_and_letter(word)) terms.insert(word);
  for (const auto& token : tokenize_search_text(text)) {
    // A token holds at least one letter or digit, so back() never meets an empty string.
    const char last = token.back();
    if (last != '+' && last != '-') continue;
    bool letter = false;
    for (std::size_t pos = 0; pos < token.size() && !letter;) {
      const auto c = static_cast<unsigned char>(token[pos]);
      if (c < 0x80) {
        letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        ++pos;
      } else if (auto d = text::decode_utf8_at(token, pos)) {
        letter = has_binary_property(d->code, UCHAR_ALPHABETIC);
        pos += d->length;
      } else {
        ++pos;
      }
    }
    if (letter) terms.insert(token);
  }
  return terms;
}

// The comparison is exact, so the terms must already be lower-cased, as search_terms returns them.
bool text_matches_terms(std::string_view text, const std::set<std::string>& terms) {
  if (terms.empty()) return true;
  const auto words = word_set(text);
  std::set<std::string> tokens;
  bool tokenized = false;
  for (const auto& term : terms) {
    if (words.contains(term)) continue;
    // The terms of the text are cut only when a term is not among its words, and at most once per
    // call.
    if (!tokenized) {
      tokens = tokenize_search_text(text);
      tokenized = true;
    }
    if (!tokens.contains(term)) return false;
  }
  return true;
}

KnowledgeResult<SearchQuery> check_search_text(std::string_view text) {
  if (text.size() > kSearchTextMaxBytes || !text::is_valid_utf8(text) || !text::is_non_blank(text))
    return refuse(KnowledgeError::invalid(kInvalidSearchMessage));
  auto words = word_set(text);
  // A text such as "+ -" is not blank but has no word, so it is refused here as over budget and
  // not as invalid. Repeated words count once, whatever their case.
  if (words.empty() || words.size() > kSearchMaxWords) return refuse(KnowledgeError::budget_exceeded());
  auto tokens = tokenize_search_text(text);
  return SearchQuery{{words.begin(), words.end()}, {tokens.begin(), tokens.end()}};
}

}  // namespace qv::knowledge
