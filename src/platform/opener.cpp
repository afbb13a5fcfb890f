/*
 * Opens links through the desktop services and local files by first turning their path into a file
 * link. An opener set on the application takes precedence over the shared system one. Failures
 * come back as false, and the system opener also logs the reason.
 */
#include "platform/opener.hpp"

#include <string>

#include "domain/log.hpp"
#include "app/app.hpp"
#include "platform/desktop/desktop_services.hpp"

namespace qv::platform {
namespace {

// The system's link opener (GIO, in the desktop module).
class GioOpener final : public Opener {
 public:
  bool open_uri(std::string_view uri) override {
    auto* desktop = desktop_services();
    // Preset for the case where the services are missing and no call can fill in a reason.
    std::string error = "module libqv_desktop.so indisponible";
    if (desktop == nullptr || !desktop->open_uri(uri, error)) {
      log::get("quentrovia_studio_lib::platform::opener")->warn("opening a link failed: {}", error);
      return false;
    }
    return true;
  }
};

}  // namespace

Opener& system_opener() {
  static GioOpener opener;
  return opener;
}

Opener& opener_of(const App& app) { return app.opener ? *app.opener : system_opener(); }

bool open_file(Opener& opener, const std::filesystem::path& file) {
  const auto uri = file_uri(file);
  return uri && opener.open_uri(*uri);
}

std::optional<std::string> file_uri(const std::filesystem::path& file) {
  const std::string& path = file.native();
  if (path.empty() || path.front() != '/') return std::nullopt;
  // A path's characters that a file link keeps as they are; every other byte is written %XX.
  auto kept = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,=:@/").find(static_cast<char>(c)) != std::string_view::npos;
  };
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if (kept(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

}  // namespace qv::platform
