#pragma once
// The core's side of the features' PDF work: qpdf lives in the module libqv_pdf.so (pdf_module.cpp), opened
// on the first PDF read or written, so that a start never loads it and the TLS stack it brings.

#include <string_view>

#include "platform/pdf/pdf_backend.hpp"

namespace qv::platform::pdf {

// What a feature answers when the module cannot be loaded (the loader logs why, once).
inline constexpr std::string_view kModuleUnavailableMessage =
    "PDF indisponible : le module de lecture PDF (libqv_pdf.so) ne peut pas être chargé.";

// The module's backend, loaded once per process (any thread); null when the module cannot be loaded.
PdfBackend* pdf_backend();

}  // namespace qv::platform::pdf
