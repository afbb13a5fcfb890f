/*
 * Deletes aged .pdf files directly inside the viewer folder, judging age by each file's last write
 * time.
 */
#include "platform/viewer_copies.hpp"

#include <cstdlib>

namespace qv::platform {
namespace fs = std::filesystem;

std::optional<fs::path> viewer_copies_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  return fs::path(runtime) / "quentrovia-viewer";
}

void clear_viewer_copies(std::chrono::seconds max_age) {
  auto dir = viewer_copies_dir();
  if (!dir) return;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // A missing folder sets ec, so the loop never starts. The separate tec lets one unreadable file
  // be skipped without ending the walk.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    if (!it->is_regular_file(tec) || it->path().extension() != ".pdf") continue;
    auto written = fs::last_write_time(it->path(), tec);
    if (!tec && now - written >= max_age) fs::remove(it->path(), tec);
  }
}

}  // namespace qv::platform
