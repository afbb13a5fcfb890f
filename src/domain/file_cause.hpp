#pragma once
// The cause of a failed write of one of our files, where a retry cannot mend it: a full disk, or a folder that
// cannot be written. The database's failures say theirs in the same words (database/sql/sqlite_error.hpp).

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// Where the file was being written: the program's data folder, or a folder the user chose (an export, a backup).
enum class FileFolder { Data, Chosen };

// The sentence of a write that failed with `system_errno` on `file`; "" when the errno names no such cause.
std::string file_cause_text(int system_errno, const std::filesystem::path& file, FileFolder folder);

// `base`, followed by that sentence when there is one.
std::string with_file_cause(std::string_view base, int system_errno, const std::filesystem::path& file,
                            FileFolder folder);

}  // namespace qv
