# Companies: the PNG codec (libpng) that checks logos, GLib for the Unicode lower case of company names.

pkg_check_modules(QV_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(QV_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_PNG PkgConfig::QV_GLIB)
qv_lazy_library(qv_core QV_SONAME_PNG png16 PkgConfig::QV_PNG)
