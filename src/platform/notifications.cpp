/*
 * Forwards a notice to the desktop services and answers false when these are absent or decline it;
 * one function-local notifier serves every caller in the process.
 */
#include "platform/notifications.hpp"

#include "platform/desktop/desktop_services.hpp"

namespace qv::platform {
namespace {

class GioNotifier final : public DesktopNotifier {
 public:
  void notify(std::string_view title, std::string_view body) override { (void)show(title, body); }

  bool show(std::string_view title, std::string_view body) override {
    auto* desktop = desktop_services();
    return desktop != nullptr && desktop->notify(title, body);
  }
};

}  // namespace

DesktopNotifier& desktop_notifier() {
  static GioNotifier notifier;
  return notifier;
}

}  // namespace qv::platform
