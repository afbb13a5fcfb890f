# The workstation's own OCR of PDF pages: Poppler draws, Tesseract recognises. Both live in the module
# libqv_ocr.so, opened by the core on the first OCR (platform/ocr/linux_ocr.cpp): a start never loads
# Poppler, Tesseract, Leptonica and the libraries they bring.
pkg_check_modules(QV_POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(QV_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
qv_module(qv_ocr_module qv_ocr ${CMAKE_SOURCE_DIR}/src/platform/ocr/ocr_module.cpp
  PkgConfig::QV_POPPLER_CPP PkgConfig::QV_TESSERACT)
