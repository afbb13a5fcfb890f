// The GIO side of the desktop services, built as the module libqv_desktop.so (see desktop_services.hpp):
// nothing of the core is linked here.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <string>

#include "platform/desktop/desktop_services.hpp"

namespace qv::platform {
namespace {

class GioDesktopServices final : public DesktopServices {
 public:
  bool open_uri(std::string_view uri, std::string& error) override {
    const std::string text(uri);
    GError* e = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &e);
    if (!ok) {
      error = e && e->message ? e->message : "unknown";
      if (e) g_error_free(e);
      return false;
    }
    return true;
  }

  bool notify(std::string_view title, std::string_view body) override {
    GApplication* app = g_application_get_default();
    if (!app) return false;
    const std::string t(title);
    const std::string b(body);
    GNotification* n = g_notification_new(t.c_str());
    g_notification_set_body(n, b.c_str());
    g_application_send_notification(app, nullptr, n);
    g_object_unref(n);
    return true;
  }

  int inhibit(std::string_view what, std::string_view who, std::string_view why, std::string_view mode,
              std::string& error) override {
    auto failed = [&](GError* e) {
      error = e && e->message ? e->message : "no answer";
      if (e) g_error_free(e);
      return -1;
    };
    GError* err = nullptr;
    // A private connection: this thread neither shares nor disturbs the process's default bus.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
    if (!address) return failed(err);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!bus) return failed(err);
    const std::string w(what), o(who), y(why), m(mode);
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", w.c_str(), o.c_str(), y.c_str(), m.c_str()), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &err);
    int out = -1;
    if (reply) {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      if (fds && index >= 0) out = g_unix_fd_list_get(fds, index, &err);
      g_variant_unref(reply);
    }
    if (fds) g_object_unref(fds);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (out < 0) return failed(err);
    if (err) g_error_free(err);
    return out;
  }
};

}  // namespace
}  // namespace qv::platform

extern "C" __attribute__((visibility("default"))) qv::platform::DesktopServices* qv_desktop_services() {
  static qv::platform::GioDesktopServices services;
  return &services;
}
