// The Linux side of the OCR seam: Poppler draws the displayed page (its /Rotate applied), Tesseract reads it.
// Built as the module libqv_ocr.so, opened by the core on the first OCR (linux_ocr.cpp): nothing of the
// core is linked here, only the header-only types of ocr_engine.hpp cross.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "platform/ocr/ocr_engine.hpp"

namespace qv::platform::ocr {
namespace {

constexpr std::uint32_t kOutOfRange = 0x8000000B;
constexpr std::uint32_t kFailed = 0x80004005;
constexpr std::uint32_t kTesseractMaxImageDimension = 1300;

// Owns the PDF bytes, the Poppler document over them and the page last asked for. Sizes and
// rectangles cross its interface in DIP and are converted to and from points here.
class PopplerDocument final : public OcrDocument {
 public:
  static std::unique_ptr<PopplerDocument> load(std::span<const std::uint8_t> pdf) {
    auto out = std::unique_ptr<PopplerDocument>(new PopplerDocument());
    out->bytes_.assign(pdf.begin(), pdf.end());  // the document reads from them for its whole life
    // Poppler takes the length as an int, so a larger file is refused before the cast could change
    // its size.
    if (out->bytes_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    out->doc_.reset(poppler::document::load_from_raw_data(out->bytes_.data(), static_cast<int>(out->bytes_.size())));
    // A document still locked after opening without a password cannot be drawn, so it counts as
    // unreadable.
    if (!out->doc_ || out->doc_->is_locked()) return nullptr;
    return out;
  }

  // The crop box is stored unrotated, so a quarter turn swaps its sides: 595 by 842 points shown
  // in landscape becomes 842 by 595, returned as about 1122.7 by 793.3 DIP.
  PlatformResult<std::array<double, 2>> page_size(std::uint32_t index) override {
    auto* page = page_at(index);
    if (page == nullptr) return PlatformError{"Numéro de page hors du document", kOutOfRange};
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    const auto o = page->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
    return std::array<double, 2>{w * kDipPerPoint, h * kDipPerPoint};
  }

  PlatformResult<Bitmap> render(std::uint32_t index, std::array<float, 4> source, std::uint32_t width,
                                std::uint32_t height) override {
    auto* page = page_at(index);
    if (page == nullptr) return PlatformError{"Numéro de page hors du document", kOutOfRange};
    const double src_w = source[2] / kDipPerPoint, src_h = source[3] / kDipPerPoint;
    // Rules out a division by zero below; the negated comparisons also catch NaN.
    if (width == 0 || height == 0 || !(src_w > 0) || !(src_h > 0))
      return PlatformError{"Rendu de la page impossible", kFailed};
    // The resolution is chosen so that the source rectangle fills the requested pixels: 300 points
    // across 1200 pixels is 288 dpi. Each axis has its own, because width and height were rounded
    // separately.
    const double xres = 72.0 * width / src_w;
    const double yres = 72.0 * height / src_h;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    // Poppler expects the slice's corner in pixels of the whole page at this resolution: 400 DIP
    // is 300 points, which at 288 dpi is pixel 1200.
    const int x = static_cast<int>(std::lround(source[0] / kDipPerPoint * xres / 72.0));
    const int y = static_cast<int>(std::lround(source[1] / kDipPerPoint * yres / 72.0));
    poppler::image image =
        renderer.render_page(page, xres, yres, x, y, static_cast<int>(width), static_cast<int>(height));
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0)
      return PlatformError{"Rendu de la page impossible", kFailed};
    Bitmap out;
    out.width = static_cast<std::uint32_t>(image.width());
    out.height = static_cast<std::uint32_t>(image.height());
    out.dpi = xres;
    out.gray.resize(static_cast<std::size_t>(out.width) * out.height);
    // Copied row by row because a row of the image may take more bytes than its width, while the
    // bitmap's rows are packed without gaps.
    for (std::uint32_t row = 0; row < out.height; ++row)
      std::memcpy(out.gray.data() + static_cast<std::size_t>(row) * out.width,
                  image.const_data() + static_cast<std::size_t>(row) * image.bytes_per_row(), out.width);
    return out;
  }

 private:
  PopplerDocument() = default;
  // Each call replaces the held page, so a pointer from an earlier call is dead afterwards. Null
  // means an index past the end or a page Poppler could not create.
  poppler::page* page_at(std::uint32_t index) {
    if (index >= static_cast<std::uint32_t>(doc_->pages())) return nullptr;
    page_.reset(doc_->create_page(static_cast<int>(index)));
    return page_.get();
  }

  // Declaration order matters: members are destroyed in reverse, so the page goes before its
  // document and the document before the bytes it reads.
  std::vector<char> bytes_;
  std::unique_ptr<poppler::document> doc_;
  std::unique_ptr<poppler::page> page_;
};

// French when the locale says so, else English.
const char* profile_language() {
  // The first variable that is set and not empty decides alone: LANGUAGE "en:fr" gives English
  // even when LANG is "fr_FR.UTF-8".
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return std::strncmp(v, "fr", 2) == 0 ? "fra" : "eng";
  }
  return "eng";
}

class TesseractRecognizer final : public Recognizer {
 public:
  static std::unique_ptr<TesseractRecognizer> create() {
    auto out = std::unique_ptr<TesseractRecognizer>(new TesseractRecognizer());
    // A null data path leaves Tesseract to its default location. Failure to load the language
    // returns null, which the engine reports as no language installed.
    if (out->api_.Init(nullptr, profile_language()) != 0) return nullptr;
    out->api_.SetVariable("debug_file", "/dev/null");
    out->api_.SetPageSegMode(tesseract::PSM_AUTO);
    return out;
  }
  ~TesseractRecognizer() override { api_.End(); }

  // Tesseract sets no limit of its own, but reads best near 300 dots per inch and slows down steeply far
  // above: a tile of about 320 points is drawn at about 4 pixels a point rather than 10.
  std::optional<std::uint32_t> max_image_dimension() override { return kTesseractMaxImageDimension; }

  // Walks the result word by word and gathers the words into lines, each with its text and its
  // word boxes in bitmap pixels. No iterator means no text, which is an empty list and not an
  // error.
  PlatformResult<std::vector<RecognizedLine>> recognize(const Bitmap& bitmap) override {
    api_.SetImage(bitmap.gray.data(), static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), 1,
                  static_cast<int>(bitmap.width));
    // Must follow SetImage, as the resolution applies to the image already set.
    if (bitmap.dpi > 0) api_.SetSourceResolution(static_cast<int>(std::lround(bitmap.dpi)));
    if (api_.Recognize(nullptr) != 0) return PlatformError{"Reconnaissance impossible", kFailed};
    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return lines;
    do {
      // In a do-while, continue jumps to the condition, so Next still moves on to the following
      // word.
      if (it->Empty(tesseract::RIL_WORD)) continue;
      if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      int left = 0, top = 0, right = 0, bottom = 0;
      // A line opened just above can stay without words here; the engine skips such lines.
      if (!text || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      RecognizedLine& line = lines.back();
      if (!line.text.empty()) line.text.push_back(' ');
      line.text += text.get();
      line.words.push_back({static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                            static_cast<float>(bottom - top)});
    } while (it->Next(tesseract::RIL_WORD));
    api_.Clear();
    return lines;
  }

 private:
  TesseractRecognizer() = default;
  tesseract::TessBaseAPI api_;
};

class LinuxOcrPlatform final : public OcrPlatform {
 public:
  std::unique_ptr<OcrDocument> load(std::span<const std::uint8_t> pdf) override { return PopplerDocument::load(pdf); }
  std::unique_ptr<Recognizer> create_recognizer() override { return TesseractRecognizer::create(); }
};

}  // namespace
}  // namespace qv::platform::ocr

// C linkage and default visibility keep the name findable as plain "qv_ocr_platform" when the core
// looks it up. The object belongs to the module and lives as long as the process, so callers must
// not delete it.
extern "C" __attribute__((visibility("default"))) qv::platform::ocr::OcrPlatform* qv_ocr_platform() {
  static qv::platform::ocr::LinuxOcrPlatform platform;
  return &platform;
}
