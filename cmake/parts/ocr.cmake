# The workstation's own OCR of PDF pages: Poppler draws, Tesseract recognises.
pkg_check_modules(QV_POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(QV_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
target_link_libraries(qv_core PUBLIC PkgConfig::QV_POPPLER_CPP PkgConfig::QV_TESSERACT)
