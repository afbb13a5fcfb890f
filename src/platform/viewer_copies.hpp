#pragma once
// The clear copies handed to the system's PDF viewer when the stored file is sealed: 0600 files in a 0700
// folder of the user's runtime directory (in memory, private, emptied at log-out), never in the data folder.

#include <chrono>
#include <filesystem>
#include <optional>

namespace qv::platform {

// "quentrovia-viewer" under $XDG_RUNTIME_DIR; none when the variable is unset or not absolute.
std::optional<std::filesystem::path> viewer_copies_dir();

// Removes the copies written at least max_age ago (every copy with zero, as at start-up).
void clear_viewer_copies(std::chrono::seconds max_age);

}  // namespace qv::platform
