/*
 * Reads the text lines of PDF pages by cutting each page into overlapping tiles, having each one
 * drawn and recognised, and turning word pixels back into page points. The document call checks
 * the platform, loads the file and creates one recognizer, then handles the pages in turn through
 * the page call, which removes repeated lines last. Failures travel as values: one met before the
 * first page is repeated for every requested page, a later one fills only its own page's entry.
 */
#include "platform/ocr/ocr_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "domain/text.hpp"

namespace qv::platform::ocr {
namespace {

// Rounds half away from zero into 0…4294967295.
std::uint32_t pixels(double v) {
  // A NaN fails r > 0 and becomes 0. Both bounds are tested before the cast, because casting a
  // double outside the target's range is undefined.
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace

std::string platform_error_text(const PlatformError& e) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", e.code);
  if (e.description.empty()) return code;
  return e.description + " (" + code + ")";
}

// Divides the page into equal cells of at most 320 points, then widens each by 24 points without
// leaving the page, so that text cut at one cell's edge can be whole in its neighbour. A page of
// 595 by 842 gives 2 columns and 3 rows; the columns span 0 to 321.5 and 273.5 to 595.
std::vector<PageTile> ocr_page_tiles(double width, double height) {
  const double columns = std::max(1.0, std::ceil(width / kTileCell));
  const double rows = std::max(1.0, std::ceil(height / kTileCell));
  const double cw = width / columns;
  const double ch = height / rows;
  std::vector<PageTile> tiles;
  for (double i = 0; i < rows; ++i) {
    const double y0 = std::max(0.0, i * ch - kTileOverlap);
    const double y1 = std::min(height, (i + 1) * ch + kTileOverlap);
    for (double j = 0; j < columns; ++j) {
      const double x0 = std::max(0.0, j * cw - kTileOverlap);
      const double x1 = std::min(width, (j + 1) * cw + kTileOverlap);
      tiles.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  }
  return tiles;
}

// Keeps the first copy and compares only with lines already kept: equal texts with the same top
// and left edges at 0, 2 and 4 leave those at 0 and 4.
std::vector<OcrTextLine> dedupe_ocr_lines(const std::vector<OcrTextLine>& lines) {
  std::vector<OcrTextLine> kept;
  for (const OcrTextLine& line : lines) {
    // A NaN difference compares false, so it never matches.
    const bool repeated = std::ranges::any_of(kept, [&](const OcrTextLine& k) {
      return k.text == line.text && std::fabs(line.box[0] - k.box[0]) < kDuplicateDistance &&
             std::fabs(line.box[1] - k.box[1]) < kDuplicateDistance;
    });
    if (!repeated) kept.push_back(line);
  }
  return kept;
}

PlatformResult<std::vector<OcrTextLine>> windows_ocr_page_lines(OcrDocument& document, Recognizer& engine,
                                                                std::uint32_t page) {
  // Page numbers start at 1; without this test, page 0 would wrap to index 4294967295.
  if (page == 0) return PlatformError{"Numéro de page hors du document", 0x8000000B};
  const std::uint32_t index = page - 1;
  auto size = document.page_size(index);
  if (auto* e = std::get_if<PlatformError>(&size)) return *e;
  const auto [dip_w, dip_h] = std::get<0>(size);
  const double W = dip_w / kDipPerPoint;
  const double H = dip_h / kDipPerPoint;
  const double D = engine.max_image_dimension().value_or(kDefaultMaxImageDimension);
  std::vector<OcrTextLine> lines;
  for (const PageTile& tile : ocr_page_tiles(W, H)) {
    // The tile's y counts from the bottom edge, while drawing and the returned boxes count from
    // the top: with H 842, y 0 and h 304, t is 538.
    const double t = H - (tile.y + tile.h);
    const std::array<float, 4> source{static_cast<float>(tile.x * kDipPerPoint), static_cast<float>(t * kDipPerPoint),
                                      static_cast<float>(tile.w * kDipPerPoint),
                                      static_cast<float>(tile.h * kDipPerPoint)};
    // The longer side must fit in D pixels: a side of 325 points gives a scale of 4 when D is
    // 1300, and the cap of 10 when D is 10000.
    const double s = std::min(D / std::max(tile.w, tile.h), kMaxScale);
    auto bitmap = document.render(index, source, pixels(tile.w * s), pixels(tile.h * s));
    if (auto* e = std::get_if<PlatformError>(&bitmap)) return *e;
    auto recognized = engine.recognize(std::get<0>(bitmap));
    if (auto* e = std::get_if<PlatformError>(&recognized)) return *e;
    for (const RecognizedLine& line : std::get<0>(recognized)) {
      // Without words the box would keep its infinite starting values.
      if (line.words.empty()) continue;
      float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
      float max_x = -min_x, max_y = -min_x;
      for (const RecognizedWord& w : line.words) {
        // fmin and fmax leave out a value that is not a number.
        min_x = std::fmin(min_x, w.x);
        min_y = std::fmin(min_y, w.y);
        max_x = std::fmax(max_x, w.x + w.width);
        max_y = std::fmax(max_y, w.y + w.height);
      }
      const std::string_view text = text::trim_white_space(line.text);
      if (text.empty()) continue;
      lines.push_back({std::string(text),
                       {static_cast<float>(min_x / s + tile.x), static_cast<float>(min_y / s + t),
                        static_cast<float>(max_x / s + tile.x), static_cast<float>(max_y / s + t)}});
    }
  }
  return dedupe_ocr_lines(lines);
}

std::vector<WindowsOcrPageResult> windows_ocr_pdf_pages(std::span<const std::uint8_t> pdf,
                                                        std::span<const std::uint32_t> pages,
                                                        OcrPlatform& platform) {
  std::vector<WindowsOcrPageResult> out;
  auto every_page = [&](std::string_view message) {
    for (std::uint32_t p : pages) out.push_back({p, std::string(message)});
    return out;
  };
  if (auto reason = platform.unavailable()) return every_page(*reason);
  std::unique_ptr<OcrDocument> document = platform.load(pdf);
  if (!document) return every_page(kPdfUnreadableMessage);
  std::unique_ptr<Recognizer> engine = platform.create_recognizer();
  if (!engine) return every_page(kNoLanguageMessage);
  for (std::uint32_t p : pages) {
    auto lines = windows_ocr_page_lines(*document, *engine, p);
    // Filled in place: GCC 12 reads a moved temporary's variant as maybe uninitialised in some units.
    WindowsOcrPageResult& page = out.emplace_back();
    page.page = p;
    // A page number of 0 reads "OCR Windows : Numéro de page hors du document (0x8000000B)", and
    // the loop goes on to the next page.
    if (auto* e = std::get_if<PlatformError>(&lines)) page.lines_or_error = std::string(kPageErrorPrefix) + platform_error_text(*e);
    else page.lines_or_error = std::move(std::get<0>(lines));
  }
  return out;
}

}  // namespace qv::platform::ocr
