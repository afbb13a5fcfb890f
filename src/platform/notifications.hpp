#pragma once
// Desktop notifications. The program's own notifier goes through GIO's GNotification on the running
// application; tests give a double that records what would have been shown.

#include <string>
#include <string_view>

namespace qv::platform {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // Shows the notice and tells whether it could be shown (nowhere to show it counts as not shown).
  virtual bool show(std::string_view title, std::string_view body) {
    notify(title, body);
    return true;
  }
};

// Sends through the default GApplication; without one (ipc, serve, tests) nothing is shown.
DesktopNotifier& desktop_notifier();

}  // namespace qv::platform
