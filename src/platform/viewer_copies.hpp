#pragma once
// The clear copies handed to the system's PDF viewer when the stored file is sealed: 0600 files in a 0700
// folder of the user's runtime directory (in memory, private, emptied at log-out), never in the data folder.

#include <chrono>
#include <filesystem>
#include <optional>

namespace qv::platform {

// "quentrovia-viewer" under $XDG_RUNTIME_DIR; none when the variable is unset or not absolute.
std::optional<std::filesystem::path> viewer_copies_dir();

// How long a copy is left to the viewer that got it. The folder is the user's, shared by every running process
// of the program: a younger copy may be one another process has just handed out, at an opening or at a start.
inline constexpr std::chrono::seconds kViewerCopyLifetime = std::chrono::hours(1);

// Removes the copies written at least max_age ago.
void clear_viewer_copies(std::chrono::seconds max_age);

}  // namespace qv::platform
