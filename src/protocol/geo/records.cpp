#include "protocol/geo/records.hpp"

#include <limits>

#include "domain/text.hpp"

namespace qv::protocol::geo {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> digits_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::optional<std::uint64_t> parse_pk(std::string_view text) {
  std::string_view t = text::trim_white_space(text);
  while (t.starts_with("PK")) t.remove_prefix(2);
  t = text::trim_white_space(t);
  while (t.ends_with("km")) t.remove_suffix(2);
  t = text::trim_white_space(t);

  const std::size_t sep = t.find_first_of("+,.");
  const auto km = digits_value(t.substr(0, sep));
  if (!km) return std::nullopt;
  std::uint64_t metres = 0;
  if (sep != std::string_view::npos) {
    const std::string_view rest = t.substr(sep + 1);
    if (rest.find_first_of("+,.") != std::string_view::npos) return std::nullopt;
    // "+" counts metres (three digits); "," and "." are a decimal separator of kilometres.
    if (rest.empty() || rest.size() > 3 || (t.find('+') != std::string_view::npos && rest.size() != 3)) {
      return std::nullopt;
    }
    const auto value = digits_value(rest);
    if (!value) return std::nullopt;
    metres = *value * (rest.size() == 1 ? 100 : rest.size() == 2 ? 10 : 1);
  }
  if (*km > (kMax - metres) / 1000) return std::nullopt;
  return *km * 1000 + metres;
}

}  // namespace qv::protocol::geo
