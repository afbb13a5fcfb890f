# The test bench: serial-port enumeration (libserialport) and the power manager's keep-awake and
# shutdown requests over D-Bus (GIO).

pkg_check_modules(QV_SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(QV_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_SERIALPORT PkgConfig::QV_GIO)
