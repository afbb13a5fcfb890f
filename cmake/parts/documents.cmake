# Documents read from users' files: workbook and drawing XML through a real XML parser (pugixml).
pkg_check_modules(QV_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_PUGIXML)
