#pragma once
// The one formatter of stored times: RFC 3339 in UTC, offset "+00:00", a fraction of seconds
// only when it is not zero (3, 6 or 9 digits, the fewest that keep the value exact).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qv::time {

std::string format_rfc3339(std::chrono::system_clock::time_point t);

// The current UTC time, formatted as above.
std::string now_rfc3339();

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
