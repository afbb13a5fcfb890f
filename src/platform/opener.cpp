#include "platform/opener.hpp"

#include <glib.h>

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
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (!uri) {
    if (error) g_error_free(error);
    return false;
  }
  const bool ok = opener.open_uri(uri);
  g_free(uri);
  return ok;
}

}  // namespace qv::platform
