// The core's side of the Linux OCR: the module libqv_ocr.so (Poppler and Tesseract, ocr_module.cpp) is
// opened on the first OCR, so that a start of the program never loads their libraries.

#include "platform/modules/module_loader.hpp"
#include "platform/ocr/ocr_engine.hpp"

namespace qv::platform::ocr {
namespace {

using Entry = OcrPlatform* (*)();

OcrPlatform* module_platform() {
  static const ModuleEntry<Entry> module = ModuleEntry<Entry>::load("libqv_ocr.so", "qv_ocr_platform");
  static OcrPlatform* const platform = module.entry ? module.entry() : nullptr;
  return platform;
}

class LazyOcrPlatform final : public OcrPlatform {
 public:
  std::optional<std::string> unavailable() override {
    if (module_platform() == nullptr) return std::string(kModuleUnavailableMessage);
    return std::nullopt;
  }
  std::unique_ptr<OcrDocument> load(std::span<const std::uint8_t> pdf) override {
    auto* p = module_platform();
    return p ? p->load(pdf) : nullptr;
  }
  std::unique_ptr<Recognizer> create_recognizer() override {
    auto* p = module_platform();
    return p ? p->create_recognizer() : nullptr;
  }
};

}  // namespace

OcrPlatform& linux_ocr_platform() {
  static LazyOcrPlatform platform;
  return platform;
}

}  // namespace qv::platform::ocr
