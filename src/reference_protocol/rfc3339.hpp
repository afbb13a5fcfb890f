#pragma once
// RFC 3339 date-times of the catalogue, read to the nanosecond by the one reader (domain/time.hpp), whose
// offset may also be signed with the minus sign U+2212.

#include <optional>
#include <string_view>

#include "domain/time.hpp"

namespace qv::reference_protocol {

using Instant = ::qv::time::Instant;

inline std::optional<Instant> parse_rfc3339(std::string_view text) { return time::parse_rfc3339(text, true); }

}  // namespace qv::reference_protocol
