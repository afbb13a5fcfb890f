#pragma once
// The text and number measures of the cable rules: limits count characters, numbers in French lines
// are written without exponent.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::protocol::cable {

// Characters (Unicode scalar values) of valid UTF-8 text.
std::size_t count_chars(std::string_view s);

// At most `max` characters and no NUL.
bool check_text_chars(std::string_view s, std::size_t max);

// The shortest decimal that reads back as the same double, never in exponent form, no point on whole
// numbers (120, 125.5, 0.1).
std::string plain_number(double v);

// Exactly `decimals` digits after the point, correctly rounded from the double's exact value (halves to
// even).
std::string fixed_number(double v, int decimals);

}  // namespace qv::protocol::cable
