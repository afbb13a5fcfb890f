#pragma once
// Files the program opens on a user's word, and the folders and files it keeps for itself.
//
// A file the user chose is read through a link, as any program opens what it is pointed at; the program's own
// files are read without following one. Either is opened read-only without blocking and refused before a
// byte is read unless it is (or, chosen, its link names) a regular file: a FIFO or a device can neither block
// a command nor stream into it for ever. Private folders and files are created 0700/0600 whatever the umask.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qv::platform {

enum class ChosenFileError {
  NotFound,      // nothing at the path (a dangling link included)
  NotRegular,    // a folder, a FIFO, a device, a socket; for an own file, a link
  Inaccessible,  // it cannot be opened: no permission, too many links, no descriptor left
  Unreadable,    // opened, but the read fails: an I/O error, no memory for it
};

// At most limit + 1 bytes of the regular file at `path`, a file the user chose (so that a caller sees a file
// past its bound). A link is followed.
std::expected<std::vector<std::uint8_t>, ChosenFileError> read_chosen_file(const std::filesystem::path& path,
                                                                            std::uint64_t limit);

// The same for a file of the program's own folders: a link there is refused (NotRegular), never followed.
std::expected<std::vector<std::uint8_t>, ChosenFileError> read_own_file(const std::filesystem::path& path,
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
