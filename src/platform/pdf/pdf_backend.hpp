#pragma once
// The boundary between the core and the module that holds qpdf (pdf_module.cpp, libqv_pdf.so): what the
// features read from and write into PDF files, in plain data. The rules and the user's messages stay on the
// core's side (platform/pdf/acceptance.cpp, commands/collection/pdf_pages.cpp, commands/ns1/pdf.cpp,
// ite/maintenance_pdf/render.cpp); the module answers what the file holds, or which step failed and why.
// Nothing of qpdf crosses, and no exception: every call answers.
//
// A document handed out keeps reading the bytes it was opened from: its caller keeps them alive and
// unchanged for the document's whole life.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::pdf {

// An indirect object of a document (a page).
struct PageId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
};

// x0, y0, x1, y1 in points, y upwards.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Why a file that starts as a PDF cannot be accepted, in the order the reading meets them.
enum class AcceptanceFault : std::uint8_t {
  kUnreadable,             // not readable, or its pages cannot be listed
  kBadProtection,          // the encryption entry names no dictionary, or cannot be read
  kUnsupportedProtection,  // a 40-bit dictionary the file does not give at a plain offset
  kTruncated,              // that dictionary's offset or its end lies outside the file
  kAmbiguousProtection,    // its key length cannot be told from the other "/Length 40"
  kProtectedUnreadable,    // the repaired copy of an old 40-bit file is still unreadable
  kPassword,               // a user password is needed
};

// The two boxes of a page that decide what is visible, each as stored on the page or its nearest ancestor
// (a direct array of four numbers; none when missing or stored otherwise), x0 <= x1 and y0 <= y1.
struct PageBoxes {
  std::optional<Box> media;
  std::optional<Box> crop;
};

// A collected dossier opened once for reading; the object reader resolves lazily, so its caller serialises
// the calls on one document.
class PageDocument {
 public:
  virtual ~PageDocument() = default;
  // None when the page's dictionaries cannot be read.
  virtual std::optional<PageBoxes> page_boxes(PageId page) = 0;
};

struct OpenedPages {
  std::unique_ptr<PageDocument> document;
  std::vector<PageId> pages;  // in reading order
};

enum class OpenFault : std::uint8_t {
  kProtected,  // a user password is needed, or the file declares an encryption (even an owner password only)
  kUnreadable,
};

// One page of a sub-document: the source page and its new media box.
struct PageCut {
  PageId page;
  Box media;
};

enum class SplitFault : std::uint8_t { kNoCatalog, kNoPageTree, kPageUnreadable, kFailed };

// The step of the request PDF's assembly that failed, and the reader's reason for the log (none when the
// template simply lacks its font).
enum class AssemblyStep : std::uint8_t { kTemplate, kFont, kResources, kPage, kWrite };
struct AssemblyFault {
  AssemblyStep step = AssemblyStep::kTemplate;
  std::optional<std::string> error;
};

// The maintenance sheet's template opened for one rendering: its pages replayed with new contents, in order,
// then the whole written out. A failure's text is the cause for the log.
class TemplateDocument {
 public:
  virtual ~TemplateDocument() = default;
  // The decoded content of each template page.
  virtual const std::vector<std::string>& page_contents() const = 0;
  // The logo of the first pages: a JPEG image of the given size and colour components (1, 3 or 4).
  virtual std::expected<void, std::string> set_logo(std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t components) = 0;
  // A copy of template page `page` drawn by `content`, with the logo among its images when asked.
  virtual std::expected<void, std::string> add_page(std::size_t page, std::string content, bool with_logo) = 0;
  // The added pages as the document's only pages; streams deflated where it pays.
  virtual std::expected<std::string, std::string> write() = 0;
};

class PdfBackend {
 public:
  virtual ~PdfBackend() = default;

  // The page count of a file that starts with "%PDF-", opened with the empty password when it is protected.
  virtual std::expected<std::size_t, AcceptanceFault> acceptance_pages(std::string_view file) = 0;

  // A dossier for its page boxes; refused when protected.
  virtual std::expected<OpenedPages, OpenFault> open_pages(std::string_view bytes) = 0;
  // A self-contained document of the given pages, in order, read again from `bytes`.
  virtual std::expected<std::string, SplitFault> split_pages(std::string_view bytes,
                                                             const std::vector<PageCut>& cuts) = 0;

  // The request PDF: one page per content stream, `width` by `height` points, on the font "TrakSans" of the
  // template's first page (named /F1 in the contents).
  virtual std::expected<std::vector<std::uint8_t>, AssemblyFault> assemble_on_font(
      std::string_view template_pdf, const std::vector<std::string>& contents, double width, double height) = 0;

  // The template opened, its font "TrakSans" reachable from every page.
  virtual std::expected<std::unique_ptr<TemplateDocument>, std::string> open_template(std::string_view pdf) = 0;
  // Every page of every file, in order, in one PDF 1.5 document.
  virtual std::expected<std::string, std::string> merge(const std::vector<std::string_view>& files) = 0;
};

}  // namespace qv::platform::pdf
