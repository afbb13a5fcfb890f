#include "platform/power/inhibit.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <string>

namespace qv::platform::power {

Inhibitor& Inhibitor::operator=(Inhibitor&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Inhibitor::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Inhibitor inhibit(std::string_view what, std::string_view who, std::string_view why, std::string_view mode,
                  std::string* error) {
  auto failed = [&](GError* e) {
    if (error) *error = e && e->message ? e->message : "no answer";
    if (e) g_error_free(e);
    return Inhibitor{};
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
  Inhibitor out;
  if (reply) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (fds && index >= 0) {
      const int fd = g_unix_fd_list_get(fds, index, &err);
      if (fd >= 0) out = Inhibitor(fd);
    }
    g_variant_unref(reply);
  }
  if (fds) g_object_unref(fds);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!out.in_force()) return failed(err);
  if (err) g_error_free(err);
  return out;
}

}  // namespace qv::platform::power
