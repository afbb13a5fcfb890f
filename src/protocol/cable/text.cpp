/*
 * Measures and formats text for the cable rules. Both formatters go through std::to_chars, which
 * ignores the locale, so the decimal mark stays a point.
 */
#include "protocol/cable/text.hpp"

#include <charconv>
#include <cmath>

#include "domain/text.hpp"

namespace qv::protocol::cable {

std::size_t count_chars(std::string_view s) {
  return text::code_points(s);
}

bool check_text_chars(std::string_view s, std::size_t max) {
  if (s.find('\0') != std::string_view::npos) return false;
  // Fewer bytes than the limit cannot hold more characters.
  return s.size() <= max || count_chars(s) <= max;
}

std::string plain_number(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
  // The shortest fixed form of a finite double, even near 1e308 or 1e-308, stays under 350
  // characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string fixed_number(double v, int decimals) {
  if (!std::isfinite(v)) return plain_number(v);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

}  // namespace qv::protocol::cable
