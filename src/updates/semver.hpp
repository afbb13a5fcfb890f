#pragma once
// Semantic Versioning 2.0.0: strict parsing (no leading zeros, no empty identifier, no "v" prefix) and the
// precedence order of its section 11 (build metadata ignored).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updates {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty: a release
  std::vector<std::string> build;
};

std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor, patch numerically; a pre-release ranks below its release; identifiers compared
// numerically when both are numeric, else in ASCII order, a numeric one below an alphanumeric one, a shorter
// list below a longer one that it begins. Build metadata plays no part.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// True when both texts are versions and the candidate ranks after the current one, and, unless allowed,
// the candidate has no pre-release part.
bool is_newer_version(std::string_view current, std::string_view candidate, bool allow_prerelease);

}  // namespace qv::updates
