#pragma once
// A collected PDF dossier opened once (refused when encrypted, even with an owner password only), the
// visible box of its pages, their overlapping tiles, and the small self-contained PDFs ("sub-PDFs") holding
// exactly the requested pages or page regions, in order, that are sent to the platform's OCR.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/app_error.hpp"
#include "platform/pdf/pdf_backend.hpp"

namespace qv::commands::collection {

inline constexpr std::string_view kPdfUnreadableMessage = "PDF illisible : la lecture de la collection est impossible.";
inline constexpr std::string_view kPdfProtectedMessage =
    "PDF protégé par mot de passe : la lecture de la collection est impossible.";
inline constexpr std::string_view kPdfNoPageMessage = "PDF sans page.";
inline constexpr std::string_view kPageOutsideMessage = "Page hors du document.";
inline constexpr std::string_view kPageNoSizeMessage = "Page PDF sans dimensions.";
inline constexpr std::string_view kPageUnreadableMessage = "Page PDF illisible.";
inline constexpr std::string_view kPdfNoCatalogMessage = "PDF sans catalogue.";
inline constexpr std::string_view kPdfNoPageTreeMessage = "PDF sans arbre de pages.";
inline constexpr std::string_view kSplitFailedMessage = "Découpe du PDF impossible.";

// x0, y0, x1, y1 in points, y upwards, x0 <= x1 and y0 <= y1.
struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};

struct PageRegion {
  std::uint32_t page = 0;  // from 1
  Rect rect;
};

using PageId = platform::pdf::PageId;

// Never changed once opened; shared by concurrent splits (the object reader resolves lazily, so reads of the
// parsed document are serialised inside). Read by the PDF module, opened on first use.
class LoadedPdf {
 public:
  ~LoadedPdf();
  LoadedPdf(LoadedPdf&&) noexcept;
  std::size_t page_count() const { return pages_.size(); }
  const std::vector<PageId>& pages() const { return pages_; }

 private:
  LoadedPdf();
  friend Result<LoadedPdf> open_collection_pdf(std::string bytes);
  friend Result<Rect> page_visible_box(const LoadedPdf&, std::uint32_t);
  friend Result<std::string> split_pdf_pages(const LoadedPdf&, const std::vector<PageRegion>&);

  std::shared_ptr<const std::string> bytes_;  // the parsed document reads from them
  std::unique_ptr<platform::pdf::PageDocument> pdf_;
  std::vector<PageId> pages_;
  std::unique_ptr<std::mutex> mutex_;
};

Result<LoadedPdf> open_collection_pdf(std::string bytes);
Result<Rect> page_visible_box(const LoadedPdf& pdf, std::uint32_t page);
Result<std::vector<Rect>> page_tiles(const LoadedPdf& pdf, std::uint32_t page, float tile_size,
                                     std::size_t max_tiles);
// The tiles of a visible box (what page_tiles does once the box is known).
std::vector<Rect> box_tiles(const Rect& box, float tile_size, std::size_t max_tiles);
Result<std::string> split_pdf_pages(const LoadedPdf& pdf, const std::vector<PageRegion>& regions);

}  // namespace qv::commands::collection
