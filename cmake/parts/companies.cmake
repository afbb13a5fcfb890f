# Companies: the PNG codec (libpng) that checks logos, opened on first use.

pkg_check_modules(QV_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_PNG)
qv_lazy_library(qv_core QV_SONAME_PNG png16 PkgConfig::QV_PNG)
