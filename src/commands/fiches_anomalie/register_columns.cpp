/*
 * Turns the raw texts of a register sheet into usable values. The header row is normalised once
 * into a map from column key to position, each cell is then fetched through that map by key, and
 * the small readers turn cell texts into numbers, origins, status words, subjects and dates. No
 * state is kept between calls. Input that cannot be read gives an empty result or a default word
 * rather than an error, so the caller decides what a bad cell means.
 */
#include "commands/fiches_anomalie/register_columns.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "domain/text.hpp"
#include "domain/time.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::fiches_anomalie {
namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty: an empty pattern matches everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Runs of white space become one space; none at either end.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto d = text::decode_utf8_at(text, pos);
    const std::size_t length = d ? d->length : 1;
    if (d && text::is_white_space(d->code)) {
      // A space is only noted here and written before the next visible character. Leading runs are
      // dropped because `out` is still empty, and a trailing run is never written.
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      // A byte that does not decode as UTF-8 is copied as it is, one byte at a time, so the loop
      // still advances.
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

bool all_digits(std::string_view s) {
  // Empty text is refused, which also rejects dates with a missing part such as "12//2024".
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_real_date(int year, int month, int day) {
  using namespace std::chrono;
  // ok() knows month lengths and leap years: 29/02/2024 passes, 29/02/2023 does not.
  return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

std::string iso(int year, int month, int day) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

// The conversion result is not checked, so callers pass only short runs already accepted by
// all_digits; four digits cannot overflow.
int to_int(std::string_view digits) {
  int v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

// "d/m/y" with one- or two-digit day and month; `year_digits` the accepted lengths of the year.
std::optional<std::string> day_month_year(std::string_view text, bool two_digit_year) {
  const std::size_t first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('/', first + 1);
  // Exactly two slashes are required; a third one rejects the text.
  if (second == std::string_view::npos || text.find('/', second + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view d = text.substr(0, first), m = text.substr(first + 1, second - first - 1),
                         y = text.substr(second + 1);
  if (!all_digits(d) || !all_digits(m) || !all_digits(y) || d.size() > 2 || m.size() > 2) return std::nullopt;
  int year;
  if (two_digit_year) {
    if (y.size() != 2) return std::nullopt;
    const int yy = to_int(y);
    // The pivot is 68: "68" gives 2068 and "69" gives 1969.
    year = yy <= 68 ? 2000 + yy : 1900 + yy;
  } else {
    if (y.size() > 4) return std::nullopt;
    year = to_int(y);
  }
  const int month = to_int(m), day = to_int(d);
  if (!is_real_date(year, month, day)) return std::nullopt;
  return iso(year, month, day);
}

}  // namespace

std::string normalise_register_header(std::string_view text) {
  // Lowering comes first because the fold table lists lower-case letters only. Line breaks count
  // as white space, so "AR MOE\nNom" becomes "ar moe nom".
  std::string out = collapse_white_space(knowledge::to_lower(text));
  static constexpr std::pair<std::string_view, std::string_view> kFolds[] = {
      {"à", "a"}, {"â", "a"}, {"ç", "c"}, {"è", "e"}, {"é", "e"}, {"ê", "e"}, {"ë", "e"},
      {"î", "i"}, {"ï", "i"}, {"ô", "o"}, {"ù", "u"}, {"û", "u"}};
  for (const auto& [from, to] : kFolds) replace_all(out, from, to);
  // The export puts the company name after "Reprise", so everything after that word is replaced by
  // the fixed key and the column is found whatever the name.
  if (out.starts_with("reprise")) out = "reprise korvel";
  return out;
}

RegisterHeaderMap build_register_header_map(const std::vector<std::string>& header_row) {
  RegisterHeaderMap map;
  for (std::size_t column = 0; column < header_row.size(); ++column) {
    std::string key = normalise_register_header(header_row[column]);
    for (std::string_view known : kRegisterColumnKeys) {
      if (key == known) {
        // try_emplace keeps the first column when a header is repeated. The key may be moved from
        // here, so the loop must stop at once. Headers that match no known key are ignored.
        map.try_emplace(std::move(key), column);
        break;
      }
    }
  }
  return map;
}

std::string fa_register_cell(const std::vector<std::string>& row, const RegisterHeaderMap& map,
                             std::string_view key) {
  const auto it = map.find(key);
  // A row may be shorter than the header row, since the workbook reader sizes each row to its last
  // cell.
  if (it == map.end() || it->second >= row.size()) return {};
  return std::string(text::trim_white_space(row[it->second]));
}

std::optional<std::uint32_t> read_register_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports values above 4294967295 as out of range. "007" reads as 7, while "0" and
  // "12.0" give none.
  if (ec != std::errc{} || ptr != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::string register_origin(std::string_view cell) {
  const std::string key = normalise_register_header(cell);
  if (key == "essais") return "Essais";
  if (key == "controles") return "Contrôles";
  return "VT";
}

std::string register_status_word(std::string_view label) {
  std::string text = knowledge::to_lower(label);
  replace_all(text, "é", "e");
  replace_all(text, "è", "e");
  replace_all(text, "ô", "o");
  // Only the beginnings are compared, so "Envoyé" and "Envoyée" give the same word. "ar " needs
  // its space, otherwise any word starting with "ar" would count as acknowledged.
  if (text.starts_with("envoy")) return "envoyee";
  if (text.starts_with("a/r") || text.starts_with("ar ")) return "ar_moe";
  if (text.starts_with("clotur")) return "cloturee";
  if (text.starts_with("annul")) return "annulee";
  return "a_envoyer";
}

std::string register_subject(std::string_view objet, std::string_view description) {
  if (!objet.empty()) return std::string(objet);
  std::string_view line = description.substr(0, description.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim_white_space(line);
  std::string subject;
  const std::string_view first = text::first_chars(line, 140);
  // The ellipsis is added only when something was cut: a line of 141 characters gives 140 and "…",
  // one of 140 stays whole.
  subject = first.size() < line.size() ? std::string(first) + "…" : std::string(line);
  if (subject.empty()) return "Anomalie (reprise du suivi FA)";
  return subject;
}

std::string parse_register_date(std::string_view raw) {
  const std::string_view text = text::trim_white_space(raw);
  const std::size_t slash = text.rfind('/');
  const std::string_view tail = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // The length of the last part picks the year format, so "5/3/24" becomes "2024-03-05" instead of
  // a date in the year 24. Text without a slash is its own tail.
  if (tail.size() == 2) {
    if (auto d = day_month_year(text, true)) return *d;
  } else {
    if (auto d = day_month_year(text, false)) return *d;
    if (auto d = time::read_calendar_date(text)) return iso(d->year, d->month, d->day);
  }
  // A workbook serial day number, counted from 1899-12-30.
  std::string_view number = text;
  // from_chars does not accept a leading "+", so it is removed first.
  if (number.starts_with('+')) number.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || ec != std::errc{} || ptr != number.data() + number.size()) return {};
  // The range covers 1954-10-03 to 2119-01-10, so a bare year such as "2024" is not taken for a
  // day number. Written as a negation, the test also refuses NaN, which from_chars can read.
  if (!(value >= 20000 && value < 80000)) return {};
  using namespace std::chrono;
  // The cast drops the time of day: 45000.75 counts as 45000 and gives 2023-03-15.
  const sys_days day = sys_days{1899y / December / 30} + days{static_cast<int>(value)};
  const year_month_day ymd{day};
  return iso(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
             static_cast<int>(static_cast<unsigned>(ymd.day())));
}

}  // namespace qv::fiches_anomalie
