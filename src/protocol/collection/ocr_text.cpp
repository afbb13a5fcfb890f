/*
 * Turns noisy OCR text into forms that can be compared, and pulls codes, dates and table rows out
 * of it. Characters are folded first (normalize_ocr_text), then code_words cuts the result into
 * ASCII words, and the code and row readers test those words against fixed shapes. The order
 * matters: the word shapes are spelled in capitals, and an accented letter left unfolded would
 * split a word in two. Similarity scoring takes another path, through digit look-alikes and
 * compacted codes, and ends in a longest common subsequence. Bytes that are not well-formed UTF-8
 * are carried along rather than rejected.
 */
#include "protocol/collection/ocr_text.hpp"

#include <algorithm>
#include <charconv>

#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::protocol::collection {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Calls `f(code, bytes)` for each character; a byte that starts no well-formed character is passed alone
// with the code 0xFFFFFFFF, so that it is copied unchanged.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (auto d = text::decode_utf8_at(s, i)) {
      f(d->code, s.substr(i, d->length));
      i += d->length;
    } else {
      f(char32_t{0xFFFFFFFF}, s.substr(i, 1));
      ++i;
    }
  }
}

// Both cases give the Latin capital, and 0 means the character has no look-alike here. Folding
// therefore changes the case of Cyrillic letters only; a Latin "a" stays small until alnum_upper
// or normalize_ocr_text raises it.
char confusable_latin(char32_t c) {
  switch (c) {
    case 0x0410: case 0x0430: return 'A';
    case 0x0412: case 0x0432: return 'B';
    case 0x0415: case 0x0435: return 'E';
    case 0x041A: case 0x043A: return 'K';
    case 0x041C: case 0x043C: return 'M';
    case 0x041D: case 0x043D: return 'H';
    case 0x041E: case 0x043E: return 'O';
    case 0x0420: case 0x0440: return 'P';
    case 0x0421: case 0x0441: return 'C';
    case 0x0422: case 0x0442: return 'T';
    case 0x0423: case 0x0443: return 'Y';
    case 0x0425: case 0x0445: return 'X';
    default: return 0;
  }
}

// Knows precomposed letters only: an "e" followed by a separate combining accent is not matched,
// and the accent stays in the text.
char accent_base(char32_t c) {
  switch (c) {
    case U'À': case U'Â': case U'Ä': case U'à': case U'â': case U'ä': return 'A';
    case U'Ç': case U'ç': return 'C';
    case U'È': case U'É': case U'Ê': case U'Ë': case U'è': case U'é': case U'ê': case U'ë': return 'E';
    case U'Î': case U'Ï': case U'î': case U'ï': return 'I';
    case U'Ô': case U'Ö': case U'ô': case U'ö': return 'O';
    case U'Ù': case U'Û': case U'Ü': case U'ù': case U'û': case U'ü': return 'U';
    default: return 0;
  }
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_digit);
}

// The views point into `text`, which must outlive them. A final line feed yields one more empty
// line, and an empty text yields a single empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// "PEP12", "BIV3": the prefix followed by at least one digit and nothing else.
bool is_prefixed_number(std::string_view word, std::string_view prefix) {
  return word.size() > prefix.size() && word.starts_with(prefix) && all_ascii_digits(word.substr(prefix.size()));
}

}  // namespace

bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_lower(c) || (c >= 'A' && c <= 'Z'); }

std::string fold_ocr_confusables(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (char latin = confusable_latin(c)) {
      out.push_back(latin);
    } else {
      out.append(bytes);
    }
  });
  return out;
}

std::string normalize_ocr_text(std::string_view text) {
  const std::string folded = fold_ocr_confusables(text);
  std::string out;
  out.reserve(folded.size());
  for_each_char(folded, [&](char32_t c, std::string_view bytes) {
    // The test on the last character written collapses a run to one space. A leading space may
    // still get in, which the final trim removes.
    if (c != 0xFFFFFFFF && text::is_white_space(c)) {
      if (out.empty() || out.back() != ' ') out.push_back(' ');
    } else if (c == 0x2013 || c == 0x2014) {
      out.push_back('-');
    } else if (char base = accent_base(c)) {
      // Must come before the plain copy at the end, as an accented letter takes several bytes and
      // would otherwise be copied as it is. Single bytes that are not a-z, malformed ones
      // included, pass through ascii_upper unchanged.
      out.push_back(base);
    } else if (bytes.size() == 1) {
      out.push_back(ascii_upper(bytes[0]));
    } else {
      out.append(bytes);
    }
  });
  return std::string(text::trim_white_space(out));
}

std::vector<std::string> code_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !(text[i] == '-' || is_ascii_alnum(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && (text[i] == '-' || is_ascii_alnum(text[i]))) ++i;
    // The piece is empty when only separators remained at the end of the text. Inner dashes
    // survive the trimming below: "-E12-3- / A" gives "E12-3" and "A".
    std::string_view piece = text.substr(start, i - start);
    while (!piece.empty() && piece.front() == '-') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '-') piece.remove_suffix(1);
    if (!piece.empty()) words.emplace_back(piece);
  }
  return words;
}

// Only capitals are replaced, so the text should be normalised beforehand. Letters inside ordinary
// words change as well ("SOL" becomes "501"), which is harmless only when both sides of a
// comparison are folded.
std::string fold_digit_lookalikes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case 'I': case 'L': c = '1'; break;
      case 'O': case 'Q': c = '0'; break;
      case 'S': c = '5'; break;
      case 'Z': c = '2'; break;
      default: break;
    }
  }
  return out;
}

std::string compact_code(std::string_view text, bool drop_long_numbers) {
  std::string kept = alnum_upper(fold_ocr_confusables(text));
  std::string_view rest = kept;
  // Tested after punctuation and case are gone, so "bsp-", "BSP " and "BSP" are all removed alike.
  if (rest.size() >= 3 && rest.starts_with("BSP")) rest.remove_prefix(3);
  std::string out;
  out.reserve(rest.size());
  std::size_t i = 0;
  while (i < rest.size()) {
    if (!is_ascii_digit(rest[i])) {
      out.push_back(rest[i++]);
      continue;
    }
    std::size_t start = i;
    while (i < rest.size() && is_ascii_digit(rest[i])) ++i;
    std::string_view run = rest.substr(start, i - start);
    // The length counts leading zeros: with the flag set "007" is dropped whole, while "07" is
    // kept as "7".
    if (drop_long_numbers && run.size() > 2) continue;
    std::size_t nz = run.find_first_not_of('0');
    // A run of zeros alone keeps one "0", so "A00" becomes "A0" and does not merge with "A".
    out.append(nz == std::string_view::npos ? std::string_view("0") : run.substr(nz));
  }
  return out;
}

std::string alnum_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_ascii_alnum(c)) out.push_back(ascii_upper(c));
  }
  return out;
}

bool same_code(std::string_view a, std::string_view b) {
  if (text::trim_white_space(a).empty()) return false;
  // alnum_upper(a) == alnum_upper(b), without building either: this runs for every row of a dossier.
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    while (i < a.size() && !is_ascii_alnum(a[i])) ++i;
    while (j < b.size() && !is_ascii_alnum(b[j])) ++j;
    // Both indexes now stand on a letter or digit, or at the end. The texts match only if they run
    // out together: "E-12" equals "e12", but "E12" differs from "E123".
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (ascii_upper(a[i]) != ascii_upper(b[j])) return false;
    ++i;
    ++j;
  }
}

float lcs_ratio(std::string_view a, std::string_view b) {
  std::vector<char32_t> x;
  std::vector<char32_t> y;
  for_each_char(a, [&](char32_t c, std::string_view bytes) {
    // A malformed byte is mapped into the surrogate range, which no well-formed character can
    // occupy. Equal bad bytes thus match each other and nothing else.
    x.push_back(c == 0xFFFFFFFF ? 0xD800 + static_cast<unsigned char>(bytes[0]) : c);
  });
  for_each_char(b, [&](char32_t c, std::string_view bytes) {
    y.push_back(c == 0xFFFFFFFF ? 0xD800 + static_cast<unsigned char>(bytes[0]) : c);
  });
  if (x.empty() || y.empty()) return 0.0F;
  // Two rows of 32-bit counts: 16-bit cells would wrap on texts over 65,535 characters.
  std::vector<std::uint32_t> prev(y.size() + 1, 0);
  std::vector<std::uint32_t> cur(y.size() + 1, 0);
  for (char32_t cx : x) {
    for (std::size_t j = 1; j <= y.size(); ++j) {
      // A match extends the best count of both shorter prefixes; otherwise the better of dropping
      // one character from either side is kept. "ABCD" against "ABD" reaches 3, and 3 over the
      // longer length 4 gives 0.75.
      cur[j] = cx == y[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    }
    // After the swap `prev` holds the finished row, which is why the result is read from it. The
    // stale cells of `cur` are overwritten from index 1, and index 0 stays 0 in both rows.
    std::swap(prev, cur);
  }
  const std::size_t longest = std::max(x.size(), y.size());
  return static_cast<float>(prev[y.size()]) / static_cast<float>(longest);
}

float designation_similarity(std::string_view a, std::string_view b) {
  const std::string fa = fold_digit_lookalikes(a);
  const std::string fb = fold_digit_lookalikes(b);
  const std::string ca = compact_code(fa, true);
  const std::string cb = compact_code(fb, true);
  // Very short compacted codes would score high by chance, so this score counts only when both
  // have 6 characters or more. "AB-CDEF" against "ABCDEF" scores 6/7 as plain text but 1 once
  // compacted, and the higher score wins.
  const float code_score = ca.size() >= 6 && cb.size() >= 6 ? lcs_ratio(ca, cb) : 0.0F;
  return std::max(lcs_ratio(fa, fb), code_score);
}

// Accepts "E12" and "E123-45"; refuses "E1", "E1234" and "E12-". The capital E is required, so
// callers pass normalised words.
bool is_e_code(std::string_view w) {
  if (w.size() < 3 || w[0] != 'E') return false;
  std::size_t i = 1;
  while (i < w.size() && is_ascii_digit(w[i])) ++i;
  const std::size_t digits = i - 1;
  if (digits < 2 || digits > 3) return false;
  if (i == w.size()) return true;
  if (w[i] != '-') return false;
  std::string_view tail = w.substr(i + 1);
  return tail.size() >= 1 && tail.size() <= 2 && all_ascii_digits(tail);
}

std::string document_code_key(std::string_view text, bool numeric) {
  if (numeric) {
    auto first = std::find_if(text.begin(), text.end(), is_ascii_digit);
    if (first == text.end()) return {};
    auto last = std::find_if_not(first, text.end(), is_ascii_digit);
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(&*first, &*first + (last - first), value);
    // A number beyond 32 bits, such as 4294967296, gives an empty key instead of a truncated one.
    if (ec != std::errc{}) return {};
    return std::to_string(value);
  }
  const std::string norm = normalize_ocr_text(text);
  const std::vector<std::string> words = code_words(norm);
  // Searched from the end, so "E12-3 E45" gives "E45".
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if (is_e_code(*it)) return *it;
  }
  if (std::size_t dash = norm.rfind('-'); dash != std::string::npos) {
    std::string_view tail = text::trim_white_space(std::string_view(norm).substr(dash + 1));
    // Without an E-code, "BORD-12" gives "12". The tail of "BORD-12345" is too long, so the last
    // word is returned whole, inner dash included.
    if (!tail.empty() && tail.size() <= 4 && std::all_of(tail.begin(), tail.end(), is_ascii_alnum)) {
      return std::string(tail);
    }
  }
  if (!words.empty()) return words.back();
  return {};
}

std::string collection_date_field(const nlohmann::json& value) {
  if (!value.is_string()) return {};
  std::string_view s = text::trim_white_space(value.get_ref<const std::string&>());
  return time::is_calendar_date(s) ? std::string(s) : std::string();
}

// Relies on ascending input and does not sort: a repeated page is printed twice. The UINT32_MAX
// test stops the addition from wrapping round to 0 and joining page 0 to the range.
std::string format_page_ranges(const std::vector<std::uint32_t>& pages) {
  std::string out;
  std::size_t i = 0;
  while (i < pages.size()) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j] != UINT32_MAX && pages[j + 1] == pages[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(pages[i]);
    if (j > i) out += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return out;
}

CepRows read_cep_rows(std::string_view page_text) {
  CepRows result;
  // The first matching word of the whole page wins, whether or not it stands in a table.
  for (const std::string& w : code_words(normalize_ocr_text(page_text))) {
    if (is_prefixed_number(w, "BIV") || is_prefixed_number(w, "BES")) {
      result.post = w;
      break;
    }
  }
  for (std::string_view line : split_lines(page_text)) {
    line = text::trim_white_space(line);
    if (!line.starts_with('|')) continue;
    while (!line.empty() && line.front() == '|') line.remove_prefix(1);
    while (!line.empty() && line.back() == '|') line.remove_suffix(1);
    // Cells are not tied to columns, since whole runs of outer bars were stripped. What follows
    // therefore recognises content by word shape, and a "|---|" separator row yields no words and
    // so no record.
    std::vector<std::vector<std::string>> cells;
    std::size_t start = 0;
    while (true) {
      std::size_t bar = line.find('|', start);
      std::string_view cell = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
      cells.push_back(code_words(normalize_ocr_text(cell)));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    // The first PEP or PEU word of any cell applies to every CEP of the row, even one in an
    // earlier cell.
    std::string pep;
    for (const auto& words : cells) {
      for (const std::string& w : words) {
        if (is_prefixed_number(w, "PEP") || is_prefixed_number(w, "PEU")) {
          pep = w;
          break;
        }
      }
      if (!pep.empty()) break;
    }
    for (const auto& words : cells) {
      auto cep_word = std::find_if(words.begin(), words.end(), [](const std::string& w) {
        // Four or five characters means one or two digits after "CEP", so the std::stoul below can
        // neither throw nor overflow.
        return (w.size() == 4 || w.size() == 5) && is_prefixed_number(w, "CEP");
      });
      if (cep_word == words.end()) continue;
      const auto cep = static_cast<std::uint32_t>(std::stoul(cep_word->substr(3)));
      // Searched only after the CEP word; the words between the two form the label. "CEP03 HALL
      // NORD PIP7" gives cep 3, label "HALL NORD" and pip "7". Without a PIP word the label runs
      // to the end of the cell.
      auto pip_word = std::find_if(cep_word + 1, words.end(),
                                   [](const std::string& w) { return w.size() >= 3 && w.starts_with("PIP"); });
      std::string label;
      for (auto it = cep_word + 1; it != pip_word; ++it) {
        if (!label.empty()) label += ' ';
        label += *it;
      }
      std::string pip = pip_word == words.end() ? std::string() : pip_word->substr(3);
      if (cep == 0) continue;
      // Within a page the first row of a (pep, cep) pair is kept, and rows without a PEP share the
      // empty pep as their key.
      const bool seen = std::any_of(result.rows.begin(), result.rows.end(),
                                    [&](const CepRow& r) { return r.pep == pep && r.cep == cep; });
      if (seen) continue;
      result.rows.push_back(CepRow{.pep = pep, .label = std::move(label), .pip = std::move(pip), .cep = cep});
    }
  }
  return result;
}

bool is_cover_page(std::uint32_t page, std::string_view text) {
  if (page == 1) return true;
  const std::string norm = normalize_ocr_text(text);
  // The marks are compared with normalised text, so a new one must be written in capitals, without
  // accents and with single spaces, or it would never match.
  for (std::string_view mark : {"-BORD-", "REPERTOIRE DES BORDEREAUX", "BORDEREAU DES DOCUMENTS", "FOLIOS INSERES",
                                "CODIFICATION DU DOCUMENT"}) {
    if (norm.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace qv::protocol::collection
