#include "platform/notifications.hpp"

#include <gio/gio.h>

namespace qv::platform {
namespace {

class GioNotifier final : public DesktopNotifier {
 public:
  void notify(std::string_view title, std::string_view body) override { (void)show(title, body); }

  bool show(std::string_view title, std::string_view body) override {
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
};

}  // namespace

DesktopNotifier& desktop_notifier() {
  static GioNotifier notifier;
  return notifier;
}

}  // namespace qv::platform
