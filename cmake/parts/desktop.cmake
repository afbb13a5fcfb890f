# The desktop services that speak GIO (link opener, desktop notices, logind's inhibitor locks over D-Bus):
# the module libqv_desktop.so, opened by the core on the first use (platform/desktop/desktop_services.hpp),
# so that a start never loads GIO and the libraries it brings. The core itself needs GLib only.
pkg_check_modules(QV_DESKTOP_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
qv_module(qv_desktop_module qv_desktop ${CMAKE_SOURCE_DIR}/src/platform/desktop/desktop_module.cpp
  PkgConfig::QV_DESKTOP_GIO)
