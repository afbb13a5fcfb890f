#pragma once
// The one formatter of stored times: RFC 3339 in UTC, offset "+00:00", a fraction of seconds
// only when it is not zero (3, 6 or 9 digits, the fewest that keep the value exact).

#include <chrono>
#include <string>

namespace qv::time {

std::string format_rfc3339(std::chrono::system_clock::time_point t);

// The current UTC time, formatted as above.
std::string now_rfc3339();

}  // namespace qv::time
