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

#include "domain/time.hpp"

namespace qv::updates {

// The update backups of `folder` that may go: unfinished ones in listing order, then the finished ones
// beyond the newest `keep`, newest first. A missing folder gives none.
std::expected<std::vector<std::filesystem::path>, std::error_code> scan_update_backups(
    const std::filesystem::path& folder, std::size_t keep);

// The order of the backups is read from their manifest's time with the one RFC 3339 reader.
using ::qv::time::Instant;
using ::qv::time::parse_rfc3339;

}  // namespace qv::updates
