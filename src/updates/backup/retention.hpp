#pragma once
// Which update backups may go: the unfinished ones, and the finished ones beyond the newest few, ordered by
// the time their manifest gives (else the manifest's modification time).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::updates {

// The update backups of `folder` that may go: unfinished ones in listing order, then the finished ones
// beyond the newest `keep`, newest first. A missing folder gives none.
std::expected<std::vector<std::filesystem::path>, std::error_code> scan_update_backups(
    const std::filesystem::path& folder, std::size_t keep);

// An RFC 3339 time as seconds and nanoseconds since the Unix epoch; none when the text is not one.
struct Instant {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace qv::updates
