# The test bench: serial-port enumeration (libserialport); the power manager's keep-awake and shutdown
# requests over D-Bus go through the desktop module (desktop.cmake).

pkg_check_modules(QV_SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_SERIALPORT)
qv_lazy_library(qv_core QV_SONAME_SERIALPORT serialport PkgConfig::QV_SERIALPORT)
