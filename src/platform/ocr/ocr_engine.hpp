#pragma once
// The workstation's own OCR of PDF pages: each requested page is drawn in overlapping tiles of about 320
// points at up to 10 pixels per point, each tile is recognised, and the lines come back with their boxes in
// PDF points from the page's top-left corner (y downwards), repeated lines of neighbouring tiles kept once.
// The tiling, scale, box conversion, line assembly, de-duplication and messages are the engine's own; the
// rendering and recognition behind them are a platform seam (Poppler and Tesseract on Linux, a double in
// tests).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::platform::ocr {

inline constexpr std::string_view kPdfUnreadableMessage = "PDF illisible par le système.";
inline constexpr std::string_view kNoLanguageMessage =
    "OCR Windows indisponible : aucune langue de reconnaissance installée.";
inline constexpr std::string_view kPageErrorPrefix = "OCR Windows : ";
inline constexpr std::string_view kModuleUnavailableMessage =
    "OCR indisponible : le module de reconnaissance (libqv_ocr.so) ne peut pas être chargé.";
inline constexpr double kDipPerPoint = 4.0 / 3.0;
inline constexpr double kTileCell = 320;
inline constexpr double kTileOverlap = 24;
inline constexpr double kMaxScale = 10;
inline constexpr std::uint32_t kDefaultMaxImageDimension = 10000;
inline constexpr float kDuplicateDistance = 3.0f;

struct OcrTextLine {
  std::string text;
  std::array<float, 4> box{};  // left, top, right, bottom in points from the top-left corner
  bool operator==(const OcrTextLine&) const = default;
};

struct WindowsOcrPageResult {
  std::uint32_t page = 0;
  std::variant<std::vector<OcrTextLine>, std::string> lines_or_error;
};

// x, y (from the bottom edge), width, height in points.
struct PageTile {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PageTile&) const = default;
};

// A failed platform call: its description (may be empty) and result code (0 when the call gave nothing).
struct PlatformError {
  std::string description;
  std::uint32_t code = 0;
};
// "description (0x89ABCDEF)", the code alone without a description.
std::string platform_error_text(const PlatformError& e);

template <class T>
using PlatformResult = std::variant<T, PlatformError>;

// The seam. A bitmap is whatever the recognizer takes from the renderer of the same platform.
struct Bitmap {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> gray;  // one byte a pixel, rows top to bottom
  double dpi = 0;                   // pixels per inch of the drawing, when known
};
struct RecognizedWord {
  float x = 0, y = 0, width = 0, height = 0;  // pixels of the bitmap
};
struct RecognizedLine {
  std::string text;  // UTF-8, as the recognizer gives it
  std::vector<RecognizedWord> words;
};
class OcrDocument {
 public:
  virtual ~OcrDocument() = default;
  // Width and height in device-independent pixels (1/96 inch) as displayed (after the page's rotation).
  virtual PlatformResult<std::array<double, 2>> page_size(std::uint32_t index) = 0;
  // The rectangle (DIP, from the top-left corner) of the displayed page drawn at the destination size.
  virtual PlatformResult<Bitmap> render(std::uint32_t index, std::array<float, 4> source, std::uint32_t width,
                                        std::uint32_t height) = 0;
};
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual std::optional<std::uint32_t> max_image_dimension() = 0;
  virtual PlatformResult<std::vector<RecognizedLine>> recognize(const Bitmap& bitmap) = 0;
};
class OcrPlatform {
 public:
  virtual ~OcrPlatform() = default;
  // Why nothing can be read at all (the user's message), checked before a document is loaded.
  virtual std::optional<std::string> unavailable() { return std::nullopt; }
  virtual std::unique_ptr<OcrDocument> load(std::span<const std::uint8_t> pdf) = 0;  // null: unreadable
  virtual std::unique_ptr<Recognizer> create_recognizer() = 0;                      // null: no language
};

// Poppler draws, Tesseract recognises (French when the locale is French, else English; only installed data),
// in the module libqv_ocr.so opened on the first use; unavailable() when it cannot be loaded.
OcrPlatform& linux_ocr_platform();

std::vector<PageTile> ocr_page_tiles(double width, double height);
std::vector<OcrTextLine> dedupe_ocr_lines(const std::vector<OcrTextLine>& lines);
// The lines of one page, or the error of the first platform call that failed.
PlatformResult<std::vector<OcrTextLine>> windows_ocr_page_lines(OcrDocument& document, Recognizer& engine,
                                                                std::uint32_t page);
// One entry per requested page, in order; never fails as a whole.
std::vector<WindowsOcrPageResult> windows_ocr_pdf_pages(std::span<const std::uint8_t> pdf,
                                                        std::span<const std::uint32_t> pages,
                                                        OcrPlatform& platform = linux_ocr_platform());

}  // namespace qv::platform::ocr
