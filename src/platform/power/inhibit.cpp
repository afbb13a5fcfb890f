#include "platform/power/inhibit.hpp"

#include <unistd.h>

#include <string>

#include "platform/desktop/desktop_services.hpp"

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
  auto* desktop = desktop_services();
  std::string why_not = "module libqv_desktop.so indisponible";
  const int fd = desktop ? desktop->inhibit(what, who, why, mode, why_not) : -1;
  if (fd < 0) {
    if (error) *error = why_not;
    return Inhibitor{};
  }
  return Inhibitor(fd);
}

}  // namespace qv::platform::power
