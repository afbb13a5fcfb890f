#pragma once
// RFC 3339 date-times of the catalogue, read to the nanosecond: a four-digit year, month and day joined by
// hyphens; "T", "t" or a space; hours, minutes and seconds joined by colons with an optional fraction;
// "Z", "z" or an offset ±hh:mm whose sign may also be the minus sign U+2212.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::reference_protocol {

// An instant in UTC: seconds since 1970-01-01T00:00:00Z and nanoseconds within the second.
struct Instant {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;

  static Instant from(std::chrono::system_clock::time_point t);
  // This instant moved by whole seconds.
  Instant plus_seconds(std::int64_t s) const { return {seconds + s, nanos}; }
};

std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace qv::reference_protocol
