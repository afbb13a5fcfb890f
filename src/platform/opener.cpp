#include "platform/opener.hpp"

#include <gio/gio.h>

#include <string>

#include "domain/log.hpp"
#include "app/app.hpp"

namespace qv::platform {
namespace {

class GioOpener final : public Opener {
 public:
  bool open_uri(std::string_view uri) override {
    const std::string text(uri);
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
    if (!ok) {
      log::get("quentrovia_studio_lib::platform::opener")
          ->warn("opening a link failed: {}", error && error->message ? error->message : "unknown");
      if (error) g_error_free(error);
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
