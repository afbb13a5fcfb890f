/*
 * Tests exact decimal reading and the criterion rules built on it. A decimal is held as an integer
 * scaled by ten to the power of the precision, so 12,5 at one decimal is 125 and bounds compare
 * without rounding. The criterion tests start from one approved criterion and alter it, first
 * checking the criterion itself in editorial and strict mode, then measuring values against it. A
 * value outside the bounds is a normal false result, while a wrong unit, an unreadable number or a
 * missing approval is an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "reference_protocol/procedure/criterion.hpp"
#include "support/procedure_documents.hpp"

namespace unit_reference_protocol_procedure_criterion {
namespace {

using namespace qv::reference_protocol::procedure;

std::string decimal(std::string_view text, std::uint32_t precision) {
  auto r = parse_decimal_value(text, precision);
  if (!r) return std::string(r.error());
  // Printed without a double on the way.
  Decimal v = *r;
  // The sign has to be taken before the loop, which divides v down to zero.
  bool negative = v < 0;
  std::string digits;
  // The body runs once even for zero, so 0 and -0 both print as 0 and not as an empty string.
  do {
    int d = static_cast<int>(v % 10);
    // The remainder of a negative number is negative or zero in C++, so each digit is negated
    // rather than v, whose most negative value has no positive counterpart. For -125 the
    // remainders are -5, -2 and -1.
    digits.insert(digits.begin(), static_cast<char>('0' + (d < 0 ? -d : d)));
    v /= 10;
  } while (v != 0);
  return negative ? "-" + digits : digits;
}

// Digits after the separator are counted as written, so 12.50 at one decimal is refused although
// its last zero changes nothing. Outer spaces are trimmed, including U+00A0 and U+2003, but count
// towards the limit of 30 bytes. Thirty nines scaled by nine more digits overflow, while
// twenty-nine still fit as a 38-digit value.
TEST(ProcedureDecimal, ExactReading) {
  struct Case {
    std::string text;
    std::uint32_t precision;
    std::string out;
  } cases[] = {
      {"12,5", 1, "125"},
      {"12.5", 1, "125"},
      {"12.50", 1, "Précision excessive : aucun arrondi automatique"},
      {"12.50", 2, "1250"},
      {"  7 ", 0, "7"},
      {"\u00a07\u2003", 0, "7"},
      {"-0", 0, "0"},
      {"-3,25", 3, "-3250"},
      {"+1", 0, "Nombre décimal invalide"},
      {"5.", 1, "Nombre décimal invalide"},
      {".5", 1, "Nombre décimal invalide"},
      {"1 000", 0, "Nombre décimal invalide"},
      {"1e3", 0, "Nombre décimal invalide"},
      {"1.2.3", 2, "Nombre décimal invalide"},
      {"1,2.3", 2, "Nombre décimal invalide"},
      {"", 0, "Nombre décimal invalide"},
      {"   ", 0, "Nombre décimal invalide"},
      {"-", 0, "Nombre décimal invalide"},
      {"--1", 0, "Nombre décimal invalide"},
      {std::string(30, '9'), 9, "Nombre trop grand"},
      {std::string(30, '9'), 0, std::string(30, '9')},
      {"-" + std::string(29, '9'), 9, "-" + std::string(29, '9') + std::string(9, '0')},
      {" " + std::string(29, '1') + " ", 0, "Précision ou taille excessive"},  // 31 bytes before trimming
      {"1", 10, "Précision ou taille excessive"},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal(c.text, c.precision), c.out) << c.text << " @" << c.precision;
}

// Editorial mode ignores a missing approval, but strict mode requires approval, at least one bound
// and a provenance that is not blank. Contradictory bounds are refused in both. They are compared
// as scaled values: 12,0 and 12 are both 120 at one decimal, and equal bounds are allowed only if
// both are inclusive.
TEST(ProcedureDecimal, CriterionChecks) {
  struct Case {
    const char* name;
    std::function<void(Criterion&)> change;
    bool strict;
    const char* message;
  } cases[] = {
      {"approved, both bounds", [](Criterion&) {}, true, "ok"},
      {"precision 10 before any bound",
       [](Criterion& c) {
         c.precision = 10;
         c.lower = "x";
       },
       false, "Unité ou précision invalide"},
      {"blank unit", [](Criterion& c) { c.unit = "\t"; }, false, "Unité ou précision invalide"},
      {"unreadable lower", [](Criterion& c) { c.lower = "abc"; }, false, "Nombre décimal invalide"},
      {"equal bounds, both inclusive",
       [](Criterion& c) {
         c.lower = "12";
         c.approved = false;
       },
       false, "ok"},
      {"equal bounds, one exclusive (editorial)",
       [](Criterion& c) {
         c.lower = "12,0";
         c.upper_inclusive = false;
       },
       false, "Bornes contradictoires"},
      {"equal bounds, one exclusive (strict)",
       [](Criterion& c) {
         c.lower = "12";
         c.lower_inclusive = false;
       },
       true, "Bornes contradictoires"},
      {"not approved, editorial", [](Criterion& c) { c.approved = false; }, false, "ok"},
      {"not approved, strict", [](Criterion& c) { c.approved = false; }, true, "Critère technique non approuvé"},
      {"no bound, strict",
       [](Criterion& c) {
         c.lower.reset();
         c.upper.reset();
       },
       true, "Critère technique non approuvé"},
      {"upper only, strict", [](Criterion& c) { c.lower.reset(); }, true, "ok"},
      {"blank provenance, strict", [](Criterion& c) { c.provenance = " "; }, true, "Critère technique non approuvé"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so one change cannot leak into the next.
    Criterion criterion = procedure_docs::approved_criterion();
    c.change(criterion);
    auto r = check_criterion(criterion, c.strict);
    EXPECT_EQ(r ? std::string(*r) : "ok", c.message) << c.name;
  }
}

TEST(ProcedureDecimal, MeasuredValues) {
  Criterion c = procedure_docs::approved_criterion();  // [10,5 ; 12] V at one decimal, both inclusive
  // With the upper bound excluded, the scaled range runs from 105 up to but not including 120:
  // 11.9 gives 119 and passes, 12 and 12.0 give 120 and fail. Units must match exactly, so a
  // lower-case v or a trailing space is refused.
  c.upper_inclusive = false;
  struct Case {
    const char* value;
    const char* unit;
    const char* out;
  } cases[] = {
      {"10,5", "V", "true"},  {"10.4", "V", "false"},   {"11.9", "V", "true"},
      {"12", "V", "false"},   {"12.0", "V", "false"},   {"11", "v", "Unité incompatible"},
      {"11", "", "Unité incompatible"},                 {"11", "V ", "Unité incompatible"},
      {"11.25", "V", "Précision excessive : aucun arrondi automatique"},
      {"onze", "V", "Nombre décimal invalide"},
  };
  for (const auto& k : cases) {
    auto r = check_measurement_unit(c, k.value, k.unit);
    // The outer test asks whether the measurement could be judged, the inner one whether it
    // conforms.
    std::string got = r ? (*r ? "true" : "false") : std::string(r.error());
    EXPECT_EQ(got, k.out) << k.value << " " << k.unit;
  }
  // A value inside the range is still refused once approval is withdrawn, so measuring applies the
  // approval rule too.
  c.approved = false;
  auto r = check_measurement_unit(c, "11", "V");
  // Stops the test here if a result came back, because error() may only be read on a failure.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Critère technique non approuvé");
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_criterion
