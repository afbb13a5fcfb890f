#pragma once
// The desktop's opener: hands a link to the system's default handler for its scheme (the browser for
// web links). Commands reach it through App::opener, so that tests put a double in its place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
struct App;
}

namespace qv::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // True once the system accepted the link; false when no handler could be started.
  virtual bool open_uri(std::string_view uri) = 0;
};

// The GIO opener (g_app_info_launch_default_for_uri).
Opener& system_opener();

// The opener of `app`: its own when set, else the system's.
Opener& opener_of(const App& app);

// Hands a local file to its default program through `opener`, as a file:// link; false when the path has no
// link form or no program could be started.
bool open_file(Opener& opener, const std::filesystem::path& file);

// The file:// link of an absolute path, its bytes beyond the path's safe characters percent-encoded; none for
// a relative path.
std::optional<std::string> file_uri(const std::filesystem::path& file);

}  // namespace qv::platform
