/*
 * Converts clock times to RFC 3339 text, and reads RFC 3339 date-times, HTTP dates and bare
 * calendar dates back into numbers. The readers work in stages: separators and digit fields first,
 * then field ranges, then whether the day exists in its month, and only then the arithmetic. A
 * failed stage returns an empty optional, so a caller never sees a half-read date. No mutable
 * state is shared, so calls need no particular order.
 */
#include "domain/time.hpp"

#include <cstdio>

namespace qv::time {

std::string format_rfc3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative before 1970 too: one
  // second before the epoch gives 1969-12-31 and 23:59:59, where a truncating cast would give day
  // 0 and minus one second.
  auto day_start = floor<days>(t);
  year_month_day ymd{day_start};
  auto in_day = duration_cast<nanoseconds>(t - day_start);
  hh_mm_ss<nanoseconds> hms{in_day};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  auto frac = static_cast<long long>(hms.subseconds().count());
  if (frac != 0) {
    // Zero padding keeps the place value: 5,000,000 ns prints as ".005", 1,000 ns as ".000001" and
    // 1,500 ns as ".000001500".
    if (frac % 1'000'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", frac / 1'000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", frac);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

namespace {
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

// Finds the two hyphens, then reads the fields around them: "2024-2-9" has them at 4 and 6,
// leaving one digit each for month and day.
std::optional<CalendarDate> read_calendar_date(std::string_view text) {
  auto digits = [&](std::size_t from, std::size_t to, int& out) {
    if (from >= to) return false;
    out = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  auto first = text.find('-');
  // Text without a hyphen ends here too, since npos is not 4.
  if (first != 4) return std::nullopt;
  auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t month_len = second - first - 1;
  std::size_t day_len = text.size() - second - 1;
  if (month_len < 1 || month_len > 2 || day_len < 1 || day_len > 2) return std::nullopt;
  CalendarDate d;
  if (!digits(0, 4, d.year) || !digits(first + 1, second, d.month) || !digits(second + 1, text.size(), d.day)) {
    return std::nullopt;
  }
  // The month must be in range before it indexes kDays below.
  if (d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 29 days in 2000 and 2024, but 28 in 1900 and 2023.
  int last = kDays[d.month - 1] + (d.month == 2 && is_leap(d.year) ? 1 : 0);
  if (d.day > last) return std::nullopt;
  return d;
}

bool is_calendar_date(std::string_view text) { return read_calendar_date(text).has_value(); }

namespace {

// Reads exactly `n` digits at a fixed place and fails on text that ends too early. `out` counts
// only after true: a failure can leave it untouched or partly read.
bool rfc3339_digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Instant Instant::from(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t r = ns % 1'000'000'000;
  // Division truncates towards zero, so half a second before the epoch first gives 0 s and
  // -500,000,000 ns; the borrow makes it -1 s and +500,000,000 ns. With nanos always from 0 to
  // 999,999,999, comparing seconds first and nanos second follows time order.
  if (r < 0) {
    r += 1'000'000'000;
    --s;
  }
  return {s, static_cast<std::int32_t>(r)};
}

std::optional<Instant> parse_rfc3339(std::string_view s, bool unicode_minus) {
  int year, month, day, hour, minute, second;
  // 20 characters is the shortest form, 19 up to the seconds plus a "Z". The size test must come
  // before the direct indexing, which relies on it as far as s[18].
  if (!rfc3339_digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !rfc3339_digits(s, 5, 2, month) || s[7] != '-' ||
      !rfc3339_digits(s, 8, 2, day))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!rfc3339_digits(s, 11, 2, hour) || s[13] != ':' || !rfc3339_digits(s, 14, 2, minute) || s[16] != ':' ||
      !rfc3339_digits(s, 17, 2, second))
    return std::nullopt;
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    int kept = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits beyond the nanosecond are read and dropped.
      if (kept < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++kept;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" leaves nanos at 5 with one digit kept, and
    // eight multiplications make it 500,000,000.
    for (; kept < 9; ++kept) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else {
    int sign = 0;
    if (s[pos] == '+') sign = 1, pos += 1;
    else if (s[pos] == '-') sign = -1, pos += 1;
    else if (unicode_minus && s.substr(pos, 3) == "\xE2\x88\x92") sign = -1, pos += 3;
    else return std::nullopt;
    int oh, om;
    if (!rfc3339_digits(s, pos, 2, oh) || pos + 2 >= s.size() || s[pos + 2] != ':' || !rfc3339_digits(s, pos + 3, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    // Signed seconds east of UTC, "+02:00" being 7200. The final sum subtracts it, so 12:00+02:00
    // becomes 10:00 UTC.
    offset = sign * (oh * 60 + om) * 60;
    pos += 5;
  }
  if (pos != s.size()) return std::nullopt;
  // Second 60 is let through for leap seconds; the sum carries it over, so 23:59:60Z equals
  // 00:00:00Z of the next day.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = sys_days(ymd).time_since_epoch().count();
  return Instant{days * 86400 + hour * 3600 + minute * 60 + second - offset, nanos};
}

// Dropping nanos rounds towards the past, as they are never negative: 1969-12-31T23:59:59.5Z gives
// -1.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
  auto at = parse_rfc3339(text);
  if (!at) return std::nullopt;
  return at->seconds;
}

std::optional<std::int64_t> parse_http_date(std::string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters, every field at its place.
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The exact length is tested first, as every index and substr below depends on it.
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' || s[19] != ':' ||
      s[22] != ':' || s.substr(25) != " GMT") {
    return std::nullopt;
  }
  bool weekday = false;
  for (auto d : kDays) weekday = weekday || s.substr(0, 3) == d;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (s.substr(8, 3) == kMonths[m]) month = m + 1;
  int day, year, hour, minute, second;
  if (!weekday || month == 0 || !rfc3339_digits(s, 5, 2, day) || !rfc3339_digits(s, 12, 4, year) ||
      !rfc3339_digits(s, 17, 2, hour) || !rfc3339_digits(s, 20, 2, minute) || !rfc3339_digits(s, 23, 2, second) ||
      hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = sys_days(ymd).time_since_epoch().count();
  // For "Sun, 06 Nov 1994 08:49:37 GMT", 9075 days and 31,777 seconds make 784,111,777.
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace qv::time
