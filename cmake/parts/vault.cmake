# The native secret vault (Secret Service over D-Bus).
pkg_check_modules(QV_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_LIBSECRET)
