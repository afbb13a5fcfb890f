#include "platform/pdf/pdf_service.hpp"

#include "platform/modules/module_loader.hpp"

namespace qv::platform::pdf {

PdfBackend* pdf_backend() {
  using Entry = PdfBackend* (*)();
  static const ModuleEntry<Entry> module = ModuleEntry<Entry>::load("libqv_pdf.so", "qv_pdf_backend");
  static PdfBackend* const backend = module.entry ? module.entry() : nullptr;
  return backend;
}

}  // namespace qv::platform::pdf
