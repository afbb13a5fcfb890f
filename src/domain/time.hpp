#pragma once
// The one formatter of stored times: RFC 3339 in UTC, offset "+00:00", a fraction of seconds
// only when it is not zero (3, 6 or 9 digits, the fewest that keep the value exact).

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::time {

std::string format_rfc3339(std::chrono::system_clock::time_point t);

// The current UTC time, formatted as above.
std::string now_rfc3339();

// An instant in UTC: seconds since 1970-01-01T00:00:00Z and nanoseconds within the second.
struct Instant {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;

  static Instant from(std::chrono::system_clock::time_point t);
  // This instant moved by whole seconds.
  Instant plus_seconds(std::int64_t s) const { return {seconds + s, nanos}; }
};

// The one reader of RFC 3339 date-times, to the nanosecond: a four-digit year, month and day joined by
// hyphens; "T", "t" or a space; hours, minutes and seconds joined by colons with an optional fraction (digits
// beyond the nanosecond are read and dropped); "Z", "z" or an offset ±hh:mm, whose sign may also be the minus
// sign U+2212 where `unicode_minus` (the reference catalogue's dates). None when the text is not one.
std::optional<Instant> parse_rfc3339(std::string_view text, bool unicode_minus = false);
// The same, as whole seconds since 1970-01-01T00:00:00Z.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);

// An HTTP date in its one current form (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") as whole seconds since
// 1970-01-01T00:00:00Z; none for any other text (the obsolete forms included).
std::optional<std::int64_t> parse_http_date(std::string_view text);

// A calendar date written "%Y-%m-%d": four-digit year, month and day of one or two digits, a day that
// exists in that month.
bool is_calendar_date(std::string_view text);
struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const CalendarDate&) const = default;
};
std::optional<CalendarDate> read_calendar_date(std::string_view text);

}  // namespace qv::time
