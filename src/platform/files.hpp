#pragma once
// Files the program opens on a user's word, and the folders and files it keeps for itself.
//
// A chosen file is opened read-only without following a link and without blocking, and refused before a
// byte is read unless it is a regular file: a FIFO, a device or a link to one can neither block a command
// nor stream into it for ever. Private folders and files are created 0700/0600 whatever the umask.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qv::platform {

enum class ChosenFileError {
  NotFound,    // nothing at the path
  NotRegular,  // a link, a folder, a FIFO, a device, a socket
  Unreadable,  // no permission, an I/O error, no memory for it
};

// At most limit + 1 bytes of the regular file at `path` (so that a caller sees a file past its bound).
std::expected<std::vector<std::uint8_t>, ChosenFileError> read_chosen_file(const std::filesystem::path& path,
                                                                            std::uint64_t limit);

// Creates `dir` 0700 (its missing parents as usual), each folder it creates made durable in its parent; an
// existing `dir` (or the folder a link names) is tightened to 0700 where its file system allows.
std::error_code make_private_dir(const std::filesystem::path& dir);

// Creates `dir` and its missing parents as any program makes them (the umask's modes), each folder it creates
// made durable in its parent; an existing folder is left as it is.
std::error_code make_folders(const std::filesystem::path& dir);

// Creates `file` empty and 0600 when nothing is at its path, its name made durable; anything already there is
// left as it is.
std::error_code make_private_file(const std::filesystem::path& file);

}  // namespace qv::platform
