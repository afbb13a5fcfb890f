#pragma once
// The desktop services that speak GIO (the system's link opener, desktop notices, logind's inhibitor locks
// over D-Bus), as the module libqv_desktop.so hands them to the core (desktop_module.cpp). GIO and what it
// brings (GObject, libmount, libselinux, libffi, …) are loaded on the first use of one of them. Only standard
// types cross.

#include <string>
#include <string_view>

namespace qv::platform {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // True once the system accepted the link; false with the reason in `error`.
  virtual bool open_uri(std::string_view uri, std::string& error) = 0;
  // Sends a desktop notice through the process's GApplication; false when there is none.
  virtual bool notify(std::string_view title, std::string_view body) = 0;
  // logind's Inhibit(what, who, why, mode): the lock's descriptor, or -1 with the reason in `error`.
  virtual int inhibit(std::string_view what, std::string_view who, std::string_view why, std::string_view mode,
                      std::string& error) = 0;
};

// The module's services, opened on the first call; null when the module cannot be loaded (then logged).
DesktopServices* desktop_services();

}  // namespace qv::platform
