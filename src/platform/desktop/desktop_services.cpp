#include "platform/desktop/desktop_services.hpp"

#include "platform/modules/module_loader.hpp"

namespace qv::platform {

DesktopServices* desktop_services() {
  using Entry = DesktopServices* (*)();
  static const ModuleEntry<Entry> module = ModuleEntry<Entry>::load("libqv_desktop.so", "qv_desktop_services");
  static DesktopServices* const services = module.entry ? module.entry() : nullptr;
  return services;
}

}  // namespace qv::platform
