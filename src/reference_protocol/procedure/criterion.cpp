/*
 * Reads decimal text into scaled integers and tests a measured value against a criterion's bounds.
 * parse_decimal_value serves the other two functions: check_criterion uses it to read and compare
 * the bounds, and check_measurement_unit runs the strict check before it reads the measured value.
 * Bounds and measure are read at the criterion's one precision, so their integers share a scale
 * and compare directly.
 */
#include "reference_protocol/procedure/criterion.hpp"

#include <string>

#include "domain/text.hpp"

namespace qv::reference_protocol::procedure {
namespace {

// Results carry views of these texts, which works because string literals last for the whole run.
constexpr std::string_view kTooLong = "Précision ou taille excessive";
constexpr std::string_view kInvalid = "Nombre décimal invalide";
constexpr std::string_view kTooPrecise = "Précision excessive : aucun arrondi automatique";
constexpr std::string_view kTooLarge = "Nombre trop grand";
constexpr std::string_view kUnitOrPrecision = "Unité ou précision invalide";
constexpr std::string_view kContradictory = "Bornes contradictoires";
constexpr std::string_view kNotApproved = "Critère technique non approuvé";
constexpr std::string_view kUnit = "Unité incompatible";

// True for empty text too, so the callers test for that first: "5." and ",5" are refused for their
// empty piece.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// value * 10 + digit for every digit, false on overflow.
bool accumulate(Decimal& value, std::string_view digits) {
  for (char c : digits) {
    if (__builtin_mul_overflow(value, Decimal{10}, &value)) return false;
    if (__builtin_add_overflow(value, Decimal{c - '0'}, &value)) return false;
  }
  return true;
}

}  // namespace

std::expected<Decimal, std::string_view> parse_decimal_value(std::string_view text, std::uint32_t precision) {
  if (precision >= 10 || text.size() > 30) return std::unexpected(kTooLong);
  // A copy, since the commas are rewritten in place; the views below point into it.
  std::string s(qv::text::trim_white_space(text));
  for (char& c : s)
    if (c == ',') c = '.';
  std::string_view rest = s;
  bool negative = false;
  if (rest.starts_with('-')) {
    negative = true;
    rest.remove_prefix(1);
  }
  std::string_view integer = rest;
  std::string_view fraction;
  bool has_fraction = false;
  if (auto dot = rest.find('.'); dot != std::string_view::npos) {
    integer = rest.substr(0, dot);
    fraction = rest.substr(dot + 1);
    has_fraction = true;
    if (fraction.find('.') != std::string_view::npos) return std::unexpected(kInvalid);
  }
  if (integer.empty() || !all_digits(integer)) return std::unexpected(kInvalid);
  if (has_fraction) {
    if (fraction.empty() || !all_digits(fraction)) return std::unexpected(kInvalid);
    if (fraction.size() > precision) return std::unexpected(kTooPrecise);
  }
  // The digits of the integer piece, then those of the fraction, then zeros up to the precision: the same
  // as integer * 10^precision + fraction * 10^(precision - fraction digits), with every step checked.
  Decimal value = 0;
  // At most 30 digits get here, a number below 10^30 that fits in 128 bits, so the padding below
  // is the step that can overflow. Thirty nines at precision 9 would need about 10^39, above the
  // limit near 1.7 * 10^38.
  if (!accumulate(value, integer) || !accumulate(value, fraction)) return std::unexpected(kTooLarge);
  for (std::size_t i = fraction.size(); i < precision; ++i)
    if (__builtin_mul_overflow(value, Decimal{10}, &value)) return std::unexpected(kTooLarge);
  // "-2,5" at precision 2 gives 25, then one zero makes 250, then -250. The value is not negative
  // before this line, so negating it cannot overflow.
  return negative ? -value : value;
}

CheckResult check_criterion(const Criterion& criterion, bool strict) {
  if (!qv::text::is_non_blank(criterion.unit) || criterion.precision > 9) return kUnitOrPrecision;
  std::optional<Decimal> lower;
  std::optional<Decimal> upper;
  if (criterion.lower) {
    auto v = parse_decimal_value(*criterion.lower, criterion.precision);
    if (!v) return v.error();
    lower = *v;
  }
  if (criterion.upper) {
    auto v = parse_decimal_value(*criterion.upper, criterion.precision);
    if (!v) return v.error();
    upper = *v;
  }
  // Equal bounds leave a single accepted value, so both must be inclusive. The scaled integers are
  // compared, not the texts: "2,5" and "2.50" at precision 2 are both 250.
  if (lower && upper &&
      (*upper < *lower || (*upper == *lower && !(criterion.lower_inclusive && criterion.upper_inclusive))))
    return kContradictory;
  if (!strict) return std::nullopt;
  if (!criterion.approved || !qv::text::is_non_blank(criterion.provenance) ||
      !qv::text::is_non_blank(criterion.rule_version) || (!lower && !upper))
    return kNotApproved;
  return std::nullopt;
}

// An error means no verdict could be given; false means a readable value outside the window. With
// an exclusive lower bound "2,5" at precision 1, the measure "2.5" also reads as 25 and gives
// false.
std::expected<bool, std::string_view> check_measurement_unit(const Criterion& criterion, std::string_view value,
                                                             std::string_view unit) {
  if (auto bad = check_criterion(criterion, true)) return std::unexpected(*bad);
  if (unit != criterion.unit) return std::unexpected(kUnit);
  auto measured = parse_decimal_value(value, criterion.precision);
  if (!measured) return std::unexpected(measured.error());
  // The bounds were read by check_criterion above, so they read again here.
  if (criterion.lower) {
    Decimal lower = *parse_decimal_value(*criterion.lower, criterion.precision);
    if (*measured < lower || (*measured == lower && !criterion.lower_inclusive)) return false;
  }
  if (criterion.upper) {
    Decimal upper = *parse_decimal_value(*criterion.upper, criterion.precision);
    if (*measured > upper || (*measured == upper && !criterion.upper_inclusive)) return false;
  }
  return true;
}

}  // namespace qv::reference_protocol::procedure
