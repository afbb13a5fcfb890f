#pragma once
// The copies of the database taken before a schema migration ("migration-backups/before-v{version}-{uuid}.sqlite"
// with their companions "sqlite-wal", "sqlite-shm", "sqlite-journal" and the folder "objects"): which ones
// are beyond the best few, and their removal. The open keeps 2, the storage cleaning keeps 1.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::database {

// The companion extensions of a backup, in the order they are removed.
inline constexpr std::string_view kBackupCompanionExtensions[] = {"sqlite-wal", "sqlite-shm", "sqlite-journal",
                                                                   "objects"};

// Whether `text` is a UUID in one of the four standard text forms: 32 hexadecimal digits, the hyphenated
// 8-4-4-4-12 form, that form in braces, or behind "urn:uuid:"; digits of either case.
bool is_uuid_text(std::string_view text);

// The backups of `folder` beyond the best `keep` (highest version first, then newest first), as paths.
// A missing folder gives none; a listing failure, or an entry that cannot be read, is the error.
// Files whose names are not backup names are never listed.
std::expected<std::vector<std::filesystem::path>, std::error_code> prune_old_entries(
    const std::filesystem::path& folder, std::size_t keep);

// Deletes the copies a cut or a kill left unfinished ("….sqlite.partial" and their journals), then the backups
// that prune_old_entries lists, each with its companions, and answers the bytes freed.
// The first removal that fails ends the work with its error (later backups stay).
// Logs "migration_backups_pruned" when something was freed.
std::expected<std::uint64_t, std::error_code> prune_migration_backups(const std::filesystem::path& folder,
                                                                      std::size_t keep);

}  // namespace qv::database
