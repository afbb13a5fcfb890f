/*
 * Turns version texts into SemVer values and ranks them. parse_semver cuts the text from the
 * right, build then pre-release, so that only the three numbers remain, and any malformed piece
 * rejects the whole text. compare_semver ranks parsed values and relies on what the parser
 * refused, notably leading zeros. is_newer_version joins the two for callers that hold plain
 * texts.
 */
#include "updates/semver.hpp"

#include <charconv>

namespace qv::updates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  // An empty text is not a number, although the loop finds nothing wrong with it.
  return !s.empty();
}

// A numeric part: digits only, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value above 64 bits, such as 18446744073709551616, sets `ec` and is refused rather than
  // wrapped.
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated non-empty identifiers; numeric ones of a pre-release may not have a leading zero.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool prerelease) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    // Catches an empty text, a leading or trailing dot and two dots in a row: "rc." yields "rc",
    // then an empty identifier.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!is_identifier_char(c)) return std::nullopt;
    // "rc.01" is refused as a pre-release, "01" is accepted as build metadata, and "0a" passes in
    // both because it is not all digits.
    if (prerelease && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Digits are compared as text, never converted, so identifiers longer than 64 bits still rank
// correctly: "9" is below "10" by length, "10" below "12" by characters.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part must go first, since it may hold hyphens: in "1.2.3+a-b" the hyphen starts no
  // pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // The first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.prerelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  const std::size_t d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const std::size_t d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos || text.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, d1));
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() && b.prerelease.empty()) return std::strong_ordering::equal;
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // The first difference decides: "rc.2" against "rc.10" ties on "rc", then 2 ranks below 10. With
  // no difference, the shorter list is lower.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  return a.prerelease.size() <=> b.prerelease.size();
}

// An unreadable version on either side gives false, the same answer as no update.
bool is_newer_version(std::string_view current, std::string_view candidate, bool allow_prerelease) {
  const auto c = parse_semver(current);
  const auto n = parse_semver(candidate);
  if (!c || !n) return false;
  if (!allow_prerelease && !n->prerelease.empty()) return false;
  return compare_semver(*n, *c) == std::strong_ordering::greater;
}

}  // namespace qv::updates
