#include "commands/collection/pdf_pages.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace qv::commands::collection {
namespace {

constexpr int kMaxAncestors = 64;
constexpr const char* kInherited[] = {"/MediaBox", "/CropBox", "/Resources", "/Rotate"};
constexpr const char* kDropped[] = {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Annots", "/B", "/StructParents"};

std::unexpected<AppError> refused(std::string_view message) { return fail(AppError::validation(message)); }

// A parsed document reading from `bytes`, which must outlive it; warnings stay inside.
std::unique_ptr<QPDF> parse(const std::string& bytes) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->processMemoryFile("collection.pdf", bytes.data(), bytes.size());
  return pdf;
}

Result<PageId> page_object_id(const std::vector<PageId>& pages, std::uint32_t page) {
  if (page == 0 || page > pages.size()) return refused(kPageOutsideMessage);
  return pages[page - 1];
}

QPDFObjectHandle object_of(QPDF& pdf, PageId id) {
  return pdf.getObjectByID(static_cast<int>(id.number), static_cast<int>(id.generation));
}

// The value of `key` on the page or its nearest ancestor, as stored (a reference stays a reference); the
// walk stops at a missing or malformed parent and after 64 dictionaries, so a loop ends.
std::optional<QPDFObjectHandle> inherited_page_attribute(QPDF& pdf, PageId page, const char* key) {
  QPDFObjectHandle node = object_of(pdf, page);
  for (int i = 0; i < kMaxAncestors; ++i) {
    if (!node.isDictionary()) return std::nullopt;
    if (node.hasKey(key)) return node.getKey(key);
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (!parent.isIndirect()) return std::nullopt;
    node = parent;
  }
  return std::nullopt;
}

// A box stored directly as an array of exactly four numbers (a referenced array or number is not followed).
std::optional<Rect> page_rect_attribute(QPDF& pdf, PageId page, const char* key) {
  auto value = inherited_page_attribute(pdf, page, key);
  if (!value || value->isIndirect() || !value->isArray()) return std::nullopt;
  std::vector<float> numbers;
  for (int i = 0; i < value->getArrayNItems(); ++i) {
    QPDFObjectHandle item = value->getArrayItem(i);
    if (item.isIndirect()) continue;
    if (item.isInteger()) numbers.push_back(static_cast<float>(item.getIntValue()));
    else if (item.isReal()) numbers.push_back(static_cast<float>(item.getNumericValue()));
  }
  if (numbers.size() != 4) return std::nullopt;
  // fmin and fmax take the other coordinate of a pair where one is not a number.
  return Rect{std::fmin(numbers[0], numbers[2]), std::fmin(numbers[1], numbers[3]), std::fmax(numbers[0], numbers[2]),
              std::fmax(numbers[1], numbers[3])};
}

// The shortest decimal that reads back as the same 32-bit real, without exponent (PDF reals have none).
QPDFObjectHandle pdf_real(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return QPDFObjectHandle::newReal(text);
}

Result<std::string> split(QPDF& copy, const std::vector<PageId>& pages, const std::vector<PageRegion>& regions) {
  QPDFObjectHandle trailer = copy.getTrailer();
  QPDFObjectHandle root_ref = trailer.getKey("/Root");
  if (!root_ref.isIndirect()) return refused(kPdfNoCatalogMessage);
  if (!root_ref.isDictionary()) return refused(kPdfNoPageTreeMessage);
  QPDFObjectHandle tree = root_ref.getKey("/Pages");
  if (!tree.isIndirect()) return refused(kPdfNoPageTreeMessage);

  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (const PageRegion& region : regions) {
    const PageId id = TRY(page_object_id(pages, region.page));
    QPDFObjectHandle source = object_of(copy, id);
    if (!source.isDictionary()) return refused(kPageUnreadableMessage);
    QPDFObjectHandle page = source.shallowCopy();
    for (const char* key : kInherited)
      if (auto value = inherited_page_attribute(copy, id, key))
        page.replaceKey(key, value->isIndirect() ? *value : value->shallowCopy());
    const Rect& r = region.rect;
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     pdf_real(r.x0), pdf_real(r.y0), pdf_real(r.x1), pdf_real(r.y1)}));
    for (const char* key : kDropped) page.removeKey(key);
    page.replaceKey("/Parent", tree);
    kids.appendItem(copy.makeIndirectObject(page));
  }
  if (!tree.isDictionary()) return refused(kPdfNoPageTreeMessage);
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
  tree.removeKey("/Parent");
  QPDFObjectHandle catalog = root_ref;
  for (const std::string& key : catalog.getKeys())
    if (key != "/Type" && key != "/Pages") catalog.removeKey(key);
  trailer.removeKey("/Info");
  copy.updateAllPagesCache();
  // The writer keeps only what the trailer reaches: the source pages, intermediate page-tree nodes,
  // annotations and outlines are left behind.
  QPDFWriter writer(copy);
  writer.setOutputMemory();
  writer.setSuppressOriginalObjectIDs(true);
  writer.setDeterministicID(true);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

LoadedPdf::LoadedPdf() : mutex_(std::make_unique<std::mutex>()) {}
LoadedPdf::~LoadedPdf() = default;
LoadedPdf::LoadedPdf(LoadedPdf&&) noexcept = default;

Result<LoadedPdf> open_collection_pdf(std::string bytes) {
  LoadedPdf out;
  out.bytes_ = std::make_shared<const std::string>(std::move(bytes));
  try {
    out.pdf_ = parse(*out.bytes_);
  } catch (const QPDFExc& e) {
    // A user password cannot be supplied: the file is protected, not broken.
    if (e.getErrorCode() == qpdf_e_password) return refused(kPdfProtectedMessage);
    return refused(kPdfUnreadableMessage);
  } catch (const std::exception&) {
    return refused(kPdfUnreadableMessage);
  }
  try {
    // The object reader decrypts owner-password files silently: the declaration is what counts.
    if (out.pdf_->isEncrypted() || out.pdf_->getTrailer().hasKey("/Encrypt")) return refused(kPdfProtectedMessage);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*out.pdf_).getAllPages()) {
      const QPDFObjGen og = page.getObjectHandle().getObjGen();
      out.pages_.push_back({static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())});
    }
  } catch (const std::exception&) {
    return refused(kPdfUnreadableMessage);
  }
  if (out.pages_.empty()) return refused(kPdfNoPageMessage);
  return out;
}

Result<Rect> page_visible_box(const LoadedPdf& pdf, std::uint32_t page) {
  const PageId id = TRY(page_object_id(pdf.pages_, page));
  std::lock_guard lock(*pdf.mutex_);
  try {
    auto media = page_rect_attribute(*pdf.pdf_, id, "/MediaBox");
    if (!media) return refused(kPageNoSizeMessage);
    auto crop = page_rect_attribute(*pdf.pdf_, id, "/CropBox");
    if (!crop || !(crop->x0 < crop->x1 && crop->y0 < crop->y1)) return *media;
    return Rect{std::fmax(media->x0, crop->x0), std::fmax(media->y0, crop->y0), std::fmin(media->x1, crop->x1),
                std::fmin(media->y1, crop->y1)};
  } catch (const std::exception&) {
    return refused(kPageNoSizeMessage);
  }
}

std::vector<Rect> box_tiles(const Rect& box, float tile_size, std::size_t max_tiles) {
  const float w = box.x1 - box.x0;
  const float h = box.y1 - box.y0;
  auto count = [](float length, float size) -> std::size_t {
    const float q = std::ceil((length - 20.0f) / size);
    if (std::isnan(q) || q < 1.0f) return 1;
    return static_cast<std::size_t>(q);
  };
  float s = tile_size;
  for (;;) {
    const std::size_t n = count(w, s);
    const std::size_t m = count(h, s);
    std::vector<Rect> tiles;
    if (s > 20000.0f || n * m <= max_tiles) {
      const float cw = w / static_cast<float>(n);
      const float ch = h / static_cast<float>(m);
      const float mx = std::fmin(0.06f * cw, 40.0f);
      const float my = std::fmin(0.06f * ch, 40.0f);
      tiles.reserve(n * m);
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
  for (const PageRegion& region : regions) TRY(page_object_id(pdf.pages_, region.page));
  // Each sub-PDF is cut from its own copy of the document, parsed again from the same bytes: the opened
  // document is only read, and concurrent splits share nothing.
  try {
    std::unique_ptr<QPDF> copy = parse(*pdf.bytes_);
    return split(*copy, pdf.pages_, regions);
  } catch (const std::exception&) {
    return refused(kSplitFailedMessage);
  }
}

}  // namespace qv::commands::collection
