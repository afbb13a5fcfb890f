#pragma once
// Measured values and the acceptance window of a measurement block, read as exact decimals: a value is a
// 128-bit integer scaled by 10^precision, so no rounding ever happens and "12,50" at one decimal is an
// error rather than 12.5.

#include <expected>
#include <string_view>

#include "reference_protocol/procedure/block_parts.hpp"
#include "reference_protocol/procedure/checks.hpp"

namespace qv::reference_protocol::procedure {

using Decimal = __int128;

// The text times 10^precision. A comma is a decimal point; one leading "-" is allowed, "+" never; white
// space around the number is ignored (the 30-byte limit counts it).
std::expected<Decimal, std::string_view> parse_decimal_value(std::string_view text, std::uint32_t precision);

// The unit, the precision and the bounds; with `strict`, also the approval, provenance, rule version and
// at least one bound.
CheckResult check_criterion(const Criterion& criterion, bool strict);

// Whether a measured value lies in the criterion's window. The criterion is checked strictly first; the
// unit must equal the criterion's byte for byte (an absent unit is the empty text).
std::expected<bool, std::string_view> check_measurement_unit(const Criterion& criterion, std::string_view value,
                                                             std::string_view unit);

}  // namespace qv::reference_protocol::procedure
