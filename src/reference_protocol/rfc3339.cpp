/*
 * Turns clock times and RFC 3339 text into an Instant: whole seconds since 1970 in UTC plus
 * nanoseconds that are never negative. The parser reads fixed positions up to the seconds, then an
 * optional fraction and a required offset, and refuses anything left over.
 */
#include "reference_protocol/rfc3339.hpp"

namespace qv::reference_protocol {
namespace {

// Tests the length before reading, so callers may pass a position past the end and get false.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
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
  // Division truncates toward zero, so times before 1970 need a floor: -1.5 s gives -1 and
  // -500,000,000, corrected to -2 and 500,000,000.
  if (r < 0) {
    r += 1'000'000'000;
    --s;
  }
  return {s, static_cast<std::int32_t>(r)};
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test stands before the first direct index; 20 characters cover each fixed position
  // up to 18.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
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
    // Scales a short fraction to nanoseconds: ".5" is read as 5 with one digit kept, and eight
    // more factors of ten give 500,000,000.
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
    else if (s.substr(pos, 3) == "\xE2\x88\x92") sign = -1, pos += 3;
    else return std::nullopt;
    int oh, om;
    if (!digits(s, pos, 2, oh) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset = sign * (oh * 60 + om) * 60;
    pos += 5;
  }
  if (pos != s.size()) return std::nullopt;
  // A second of 60 is accepted in any minute and counts as the first second of the next one.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  // Refuses days the month does not have, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = sys_days(ymd).time_since_epoch().count();
  // The offset is subtracted to reach UTC: 01:00:00+01:00 on 1 January 1970 gives 3600 - 3600 = 0.
  return Instant{days * 86400 + hour * 3600 + minute * 60 + second - offset, nanos};
}

}  // namespace qv::reference_protocol
