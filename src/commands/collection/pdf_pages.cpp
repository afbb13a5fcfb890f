/*
 * Opens a PDF through the platform's PDF backend, works out the visible box of a page, cuts that
 * box into overlapping tiles and has the backend build a new PDF from chosen regions. A LoadedPdf
 * carries both the source bytes and the parsed document. Box queries go through the parsed
 * document under its mutex, while splits start again from the bytes and need no lock.
 */
#include "commands/collection/pdf_pages.hpp"

#include <cmath>

#include "platform/pdf/pdf_service.hpp"

namespace qv::commands::collection {
namespace {

std::unexpected<AppError> refused(std::string_view message) { return fail(AppError::validation(message)); }
std::unexpected<AppError> pdf_module_unavailable() {
  return fail(AppError::storage(platform::pdf::kModuleUnavailableMessage));
}

// Pages count from 1 and the vector from 0: with 3 pages, page 3 gives pages[2] and page 4 is
// refused. Page 0 is tested first because page - 1 would wrap around.
Result<PageId> page_object_id(const std::vector<PageId>& pages, std::uint32_t page) {
  if (page == 0 || page > pages.size()) return refused(kPageOutsideMessage);
  return pages[page - 1];
}

std::string_view split_fault_message(platform::pdf::SplitFault fault) {
  switch (fault) {
    case platform::pdf::SplitFault::kNoCatalog: return kPdfNoCatalogMessage;
    case platform::pdf::SplitFault::kNoPageTree: return kPdfNoPageTreeMessage;
    case platform::pdf::SplitFault::kPageUnreadable: return kPageUnreadableMessage;
    // Leaves the switch for the general message below, which also serves a value outside the
    // enumeration.
    case platform::pdf::SplitFault::kFailed: break;
  }
  return kSplitFailedMessage;
}

}  // namespace

// The mutex sits behind a pointer because a std::mutex cannot be moved, and a LoadedPdf is
// returned by value. A moved-from object has no mutex left and must not be asked for a box.
LoadedPdf::LoadedPdf() : mutex_(std::make_unique<std::mutex>()) {}
LoadedPdf::~LoadedPdf() = default;
LoadedPdf::LoadedPdf(LoadedPdf&&) noexcept = default;

Result<LoadedPdf> open_collection_pdf(std::string bytes) {
  platform::pdf::PdfBackend* backend = platform::pdf::pdf_backend();
  if (backend == nullptr) return pdf_module_unavailable();
  LoadedPdf out;
  // The bytes reach their final heap address before parsing, since the document goes on reading
  // from them; moving `out` later moves the pointer, not the string.
  out.bytes_ = std::make_shared<const std::string>(std::move(bytes));
  auto opened = backend->open_pages(*out.bytes_);
  if (!opened) {
    // A user password cannot be supplied: the file is protected, not broken.
    const bool locked = opened.error() == platform::pdf::OpenFault::kProtected;
    return refused(locked ? kPdfProtectedMessage : kPdfUnreadableMessage);
  }
  out.pdf_ = std::move(opened->document);
  out.pages_ = std::move(opened->pages);
  if (out.pages_.empty()) return refused(kPdfNoPageMessage);
  return out;
}

Result<Rect> page_visible_box(const LoadedPdf& pdf, std::uint32_t page) {
  const PageId id = TRY(page_object_id(pdf.pages_, page));
  std::optional<platform::pdf::PageBoxes> boxes;
  {
    // Held for the backend call alone; the box arithmetic below works on a local copy.
    std::lock_guard lock(*pdf.mutex_);
    boxes = pdf.pdf_->page_boxes(id);
  }
  if (!boxes || !boxes->media) return refused(kPageNoSizeMessage);
  const Rect media{boxes->media->x0, boxes->media->y0, boxes->media->x1, boxes->media->y1};
  const auto& crop = boxes->crop;
  // An empty or inverted crop box is ignored, and so is one with a NaN, because the negated
  // comparison is then true. Otherwise the crop is cut to the media box: media x 0 to 595 with
  // crop x 50 to 700 gives 50 to 595.
  if (!crop || !(crop->x0 < crop->x1 && crop->y0 < crop->y1)) return media;
  return Rect{std::fmax(media.x0, crop->x0), std::fmax(media.y0, crop->y0), std::fmin(media.x1, crop->x1),
              std::fmin(media.y1, crop->y1)};
}

// Divides the box into n columns and m rows of equal cells, then widens each cell by 6 % of its
// side, at most 40 points, within the box. For 1684 x 842 at size 842, n is 2 and m is 1: the
// cells are 842 wide and the tiles run from 0 to 882 and from 802 to 1684, sharing 80 points.
std::vector<Rect> box_tiles(const Rect& box, float tile_size, std::size_t max_tiles) {
  const float w = box.x1 - box.x0;
  const float h = box.y1 - box.y0;
  auto count = [](float length, float size) -> std::size_t {
    // The 20 points are a tolerance: at size 842 a side of up to 862 still makes one tile. NaN and
    // values under 1 are caught before the cast, which is undefined for NaN and for large negative
    // values.
    const float q = std::ceil((length - 20.0f) / size);
    if (std::isnan(q) || q < 1.0f) return 1;
    return static_cast<std::size_t>(q);
  };
  float s = tile_size;
  for (;;) {
    const std::size_t n = count(w, s);
    const std::size_t m = count(h, s);
    std::vector<Rect> tiles;
    // While the grid has too many tiles, the size grows by a quarter and the grid is counted
    // again. Past 20000 the grid is accepted whatever its count, so the loop ends even for a limit
    // of 0.
    if (s > 20000.0f || n * m <= max_tiles) {
      const float cw = w / static_cast<float>(n);
      const float ch = h / static_cast<float>(m);
      const float mx = std::fmin(0.06f * cw, 40.0f);
      const float my = std::fmin(0.06f * ch, 40.0f);
      tiles.reserve(n * m);
      // Rows go from y0 upwards and each row from left to right; this is the order of the returned
      // tiles.
      for (std::size_t r = 0; r < m; ++r) {
        const float by = box.y0 + static_cast<float>(r) * ch;
        const float bottom = std::fmax(box.y0, by - my);
        const float top = std::fmin(box.y1, by + ch + my);
        for (std::size_t c = 0; c < n; ++c) {
          const float bx = box.x0 + static_cast<float>(c) * cw;
          tiles.push_back({std::fmax(box.x0, bx - mx), bottom, std::fmin(box.x1, bx + cw + mx), top});
        }
      }
      return tiles;
    }
    s *= 1.25f;
  }
}

Result<std::vector<Rect>> page_tiles(const LoadedPdf& pdf, std::uint32_t page, float tile_size,
                                     std::size_t max_tiles) {
  const Rect box = TRY(page_visible_box(pdf, page));
  return box_tiles(box, tile_size, max_tiles);
}

Result<std::string> split_pdf_pages(const LoadedPdf& pdf, const std::vector<PageRegion>& regions) {
  std::vector<platform::pdf::PageCut> cuts;
  cuts.reserve(regions.size());
  // Every page number is checked before the backend is asked for anything. A page may come several
  // times, once for each of its regions.
  for (const PageRegion& region : regions) {
    const PageId id = TRY(page_object_id(pdf.pages_, region.page));
    cuts.push_back({id, {region.rect.x0, region.rect.y0, region.rect.x1, region.rect.y1}});
  }
  platform::pdf::PdfBackend* backend = platform::pdf::pdf_backend();
  if (backend == nullptr) return pdf_module_unavailable();
  // Each sub-PDF is cut from its own copy of the document, parsed again from the same bytes: the opened
  // document is only read, and concurrent splits share nothing.
  auto bytes = backend->split_pages(*pdf.bytes_, cuts);
  if (!bytes) return refused(split_fault_message(bytes.error()));
  return std::move(*bytes);
}

}  // namespace qv::commands::collection
