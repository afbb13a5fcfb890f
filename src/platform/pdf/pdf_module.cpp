// The qpdf side of the features' PDF work (boundary in pdf_backend.hpp), built as the module libqv_pdf.so and
// opened by the core on the first PDF read or written (pdf_service.cpp): a start never loads qpdf and the
// stacks it brings (GnuTLS, p11-kit, IDN, nettle, GMP, libjpeg, …). Nothing of the core is linked here; only
// the header-only types of pdf_backend.hpp cross, and every qpdf exception is caught before it could.

// std::shared_ptr throughout, as qpdf 11 recommends.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <map>

#include "platform/pdf/pdf_backend.hpp"

namespace qv::platform::pdf {
namespace {

// ---- The acceptance reading of the reference library's files

constexpr std::string_view kEncryptName = "/Encrypt";
// The same length as "/Encrypt", so that no offset moves.
constexpr std::string_view kHiddenEncryptName = "/QvCrypt";
constexpr std::string_view kLengthName = "/Length";
constexpr std::string_view kLengthRepaired = "/QvLenX";

using Acceptance = std::expected<std::size_t, AcceptanceFault>;

// PDF white space and delimiters: what may end a name.
bool ends_name(unsigned char c) {
  return c == 0 || c == 0x09 || c == 0x0a || c == 0x0c || c == 0x0d || c == 0x20 || c == '(' || c == ')' ||
         c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

enum class Load { kOk, kPassword, kFailed };

// One document read from bytes that stay alive (and unchanged) for its whole life.
struct CheckedPdf {
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  Load state = Load::kFailed;
};

CheckedPdf load(std::string_view bytes) {
  CheckedPdf d;
  try {
    d.pdf->setSuppressWarnings(true);
    d.pdf->processMemoryFile("pdf", bytes.data(), bytes.size(), "");
    d.state = Load::kOk;
  } catch (const QPDFExc& e) {
    d.state = e.getErrorCode() == qpdf_e_password ? Load::kPassword : Load::kFailed;
  } catch (const std::exception&) {
    d.state = Load::kFailed;
  }
  return d;
}

// The positions of "/Encrypt" used as a whole name.
std::vector<std::size_t> encrypt_names(std::string_view text) {
  std::vector<std::size_t> at;
  for (auto p = text.find(kEncryptName); p != std::string_view::npos; p = text.find(kEncryptName, p + 1)) {
    const auto end = p + kEncryptName.size();
    if (end == text.size() || ends_name(static_cast<unsigned char>(text[end]))) at.push_back(p);
  }
  return at;
}

// "/Length", white space inside the object's text, "40", then no digit (or the end of the file).
// `object` is the object's text; `file_rest` is what follows its start in the file.
std::vector<std::size_t> length_40_matches(std::string_view object, std::string_view file_rest) {
  std::vector<std::size_t> at;
  for (auto p = object.find(kLengthName); p != std::string_view::npos; p = object.find(kLengthName, p + 1)) {
    auto q = p + kLengthName.size();
    while (q < object.size() && (object[q] == 0x20 || object[q] == 0x09 || object[q] == 0x0a || object[q] == 0x0c ||
                                 object[q] == 0x0d))
      ++q;
    if (q + 2 > object.size() || object.compare(q, 2, "40") != 0) continue;
    q += 2;
    if (q == file_rest.size() || !(file_rest[q] >= '0' && file_rest[q] <= '9')) at.push_back(p);
  }
  return at;
}

bool is_integer(QPDFObjectHandle h, long long value) { return h.isInteger() && h.getIntValue() == value; }

Acceptance count_pages(QPDF& pdf) {
  try {
    return pdf.getAllPages().size();
  } catch (const std::exception&) {
    return std::unexpected(AcceptanceFault::kUnreadable);
  }
}

Acceptance acceptance_pages_of(std::string_view file) {
  // The reader opens a protected document with its password as it loads it. The protection is first
  // looked at in a copy where "/Encrypt" names nothing, which loads as the file's plain structure (the
  // encryption dictionary itself is never encrypted); a file without the name is read once.
  const auto names = encrypt_names(file);
  std::string hidden;
  if (!names.empty()) {
    hidden.assign(file);
    for (auto p : names) hidden.replace(p, kHiddenEncryptName.size(), kHiddenEncryptName);
  }
  CheckedPdf structure = load(names.empty() ? file : std::string_view(hidden));
  if (structure.state != Load::kOk) return std::unexpected(AcceptanceFault::kUnreadable);
  if (names.empty()) return count_pages(*structure.pdf);

  std::string repaired_bytes;  // outlives the document read from it
  std::optional<CheckedPdf> repaired;
  bool encrypted = false;
  try {
    QPDFObjectHandle entry = structure.pdf->getTrailer().getKey(std::string(kHiddenEncryptName));
    if (entry.isIndirect()) {
      const QPDFObjGen og = entry.getObjGen();
      // The cross-reference entry as the file gives it, before any look-up can make the reader rebuild it.
      std::optional<QPDFXRefEntry> xref;
      {
        auto table = structure.pdf->getXRefTable();
        for (const auto& [key, value] : table)
          if (key.getObj() == og.getObj()) {
            xref = value;
            break;
          }
      }
      QPDFObjectHandle dict = structure.pdf->getObject(og);
      if (!dict.isDictionary()) return std::unexpected(AcceptanceFault::kBadProtection);
      encrypted = true;
      if (is_integer(dict.getKey("/V"), 1) && is_integer(dict.getKey("/R"), 2) &&
          is_integer(dict.getKey("/Length"), 40)) {
        // Old 40-bit files with an explicit key length are read with the length left out, which means 40
        // bits. The repair is made in a private copy.
        if (!xref || xref->getType() != 1) return std::unexpected(AcceptanceFault::kUnsupportedProtection);
        const auto offset = xref->getOffset();
        if (offset < 0 || static_cast<std::uint64_t>(offset) > file.size())
          return std::unexpected(AcceptanceFault::kTruncated);
        const auto start = static_cast<std::size_t>(offset);
        const auto end = file.find("endobj", start);
        if (end == std::string_view::npos) return std::unexpected(AcceptanceFault::kTruncated);
        const auto matches = length_40_matches(file.substr(start, end - start), file.substr(start));
        if (matches.size() != 1) return std::unexpected(AcceptanceFault::kAmbiguousProtection);
        repaired_bytes.assign(file);
        repaired_bytes.replace(start + matches[0], kLengthRepaired.size(), kLengthRepaired);
        repaired = load(repaired_bytes);
        if (repaired->state == Load::kFailed) return std::unexpected(AcceptanceFault::kProtectedUnreadable);
        if (repaired->state == Load::kPassword) return std::unexpected(AcceptanceFault::kPassword);
        return count_pages(*repaired->pdf);
      }
    } else {
      encrypted = entry.isDictionary();
    }
  } catch (const std::exception&) {
    return std::unexpected(AcceptanceFault::kBadProtection);
  }
  if (!encrypted) return count_pages(*structure.pdf);

  // Decryption with the empty password.
  structure.pdf.reset();
  hidden = std::string();
  CheckedPdf plain = load(file);
  if (plain.state == Load::kPassword) return std::unexpected(AcceptanceFault::kPassword);
  if (plain.state == Load::kFailed) return std::unexpected(AcceptanceFault::kUnreadable);
  return count_pages(*plain.pdf);
}

// ---- The collected dossiers: page boxes and sub-documents for the OCR

constexpr int kMaxAncestors = 64;
constexpr const char* kInherited[] = {"/MediaBox", "/CropBox", "/Resources", "/Rotate"};
constexpr const char* kDropped[] = {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Annots", "/B", "/StructParents"};

// A parsed document reading from `bytes`, which must outlive it; warnings stay inside.
std::unique_ptr<QPDF> parse_dossier(std::string_view bytes) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->processMemoryFile("collection.pdf", bytes.data(), bytes.size());
  return pdf;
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
std::optional<Box> page_rect_attribute(QPDF& pdf, PageId page, const char* key) {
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
  return Box{std::fmin(numbers[0], numbers[2]), std::fmin(numbers[1], numbers[3]), std::fmax(numbers[0], numbers[2]),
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

class QpdfPageDocument final : public PageDocument {
 public:
  explicit QpdfPageDocument(std::unique_ptr<QPDF> pdf) : pdf_(std::move(pdf)) {}
  QPDF& pdf() { return *pdf_; }

  std::optional<PageBoxes> page_boxes(PageId page) override {
    try {
      PageBoxes boxes;
      boxes.media = page_rect_attribute(*pdf_, page, "/MediaBox");
      if (boxes.media) boxes.crop = page_rect_attribute(*pdf_, page, "/CropBox");
      return boxes;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

 private:
  std::unique_ptr<QPDF> pdf_;
};

std::expected<std::string, SplitFault> split(QPDF& copy, const std::vector<PageCut>& cuts) {
  QPDFObjectHandle trailer = copy.getTrailer();
  QPDFObjectHandle root_ref = trailer.getKey("/Root");
  if (!root_ref.isIndirect()) return std::unexpected(SplitFault::kNoCatalog);
  if (!root_ref.isDictionary()) return std::unexpected(SplitFault::kNoPageTree);
  QPDFObjectHandle tree = root_ref.getKey("/Pages");
  if (!tree.isIndirect()) return std::unexpected(SplitFault::kNoPageTree);

  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (const PageCut& cut : cuts) {
    QPDFObjectHandle source = object_of(copy, cut.page);
    if (!source.isDictionary()) return std::unexpected(SplitFault::kPageUnreadable);
    QPDFObjectHandle page = source.shallowCopy();
    for (const char* key : kInherited)
      if (auto value = inherited_page_attribute(copy, cut.page, key))
        page.replaceKey(key, value->isIndirect() ? *value : value->shallowCopy());
    const Box& r = cut.media;
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     pdf_real(r.x0), pdf_real(r.y0), pdf_real(r.x1), pdf_real(r.y1)}));
    for (const char* key : kDropped) page.removeKey(key);
    page.replaceKey("/Parent", tree);
    kids.appendItem(copy.makeIndirectObject(page));
  }
  if (!tree.isDictionary()) return std::unexpected(SplitFault::kNoPageTree);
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

// Every PDF the product writes names it as its creator and producer; a merged list keeps the first part's title.
constexpr const char* kProduct = "Quentrovia Studio";

void name_the_product(QPDF& pdf, std::optional<QPDFObjectHandle> title = std::nullopt) {
  QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
  if (title && title->isString()) info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title->getUTF8Value()));
  info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(kProduct));
  info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(kProduct));
  pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
}

// ---- The NS1 request PDF on the template's font

QPDFObjectHandle real_number(double v) { return QPDFObjectHandle::newReal(v, 0, true); }

std::unexpected<AssemblyFault> assembly_fault(AssemblyStep step, const std::exception& e) {
  return std::unexpected(AssemblyFault{step, e.what()});
}

// The pages on the template: its font entry "TrakSans" kept, everything else of it dropped by the writer.
std::expected<std::vector<std::uint8_t>, AssemblyFault> assemble(std::string_view base,
                                                                 const std::vector<std::string>& contents, double W,
                                                                 double H) {
  auto pdf = std::make_unique<QPDF>();
  try {
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("template.pdf", base.data(), base.size());
  } catch (const std::exception& e) {
    return assembly_fault(AssemblyStep::kTemplate, e);
  }
  QPDFObjectHandle font;
  try {
    auto template_pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    if (template_pages.empty()) return std::unexpected(AssemblyFault{AssemblyStep::kFont, std::nullopt});
    QPDFObjectHandle resources = template_pages.front().getObjectHandle().getKey("/Resources");
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    font = fonts.isDictionary() ? fonts.getKey("/TrakSans") : QPDFObjectHandle::newNull();
    if (font.isNull()) return std::unexpected(AssemblyFault{AssemblyStep::kFont, std::nullopt});
  } catch (const std::exception& e) {
    return assembly_fault(AssemblyStep::kFont, e);
  }

  const std::size_t count = contents.size();
  QPDFObjectHandle tree;
  QPDFObjectHandle resources;
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  try {
    tree = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle font_dictionary = QPDFObjectHandle::newDictionary();
    font_dictionary.replaceKey("/F1", font);
    QPDFObjectHandle resource_dictionary = QPDFObjectHandle::newDictionary();
    resource_dictionary.replaceKey("/Font", font_dictionary);
    resources = pdf->makeIndirectObject(resource_dictionary);
  } catch (const std::exception& e) {
    return assembly_fault(AssemblyStep::kResources, e);
  }
  for (std::size_t p = 0; p < count; ++p) {
    try {
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(pdf.get(), contents[p]);
      QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
      page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
      page.replaceKey("/Parent", tree);
      page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                       real_number(0), real_number(0), real_number(W), real_number(H)}));
      page.replaceKey("/Resources", resources);
      page.replaceKey("/Contents", stream);
      kids.appendItem(pdf->makeIndirectObject(page));
    } catch (const std::exception& e) {
      return assembly_fault(AssemblyStep::kPage, e);
    }
  }
  try {
    tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(count)));
    QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", tree);
    QPDFObjectHandle trailer = pdf->getTrailer();
    trailer.replaceKey("/Root", pdf->makeIndirectObject(catalog));
    name_the_product(*pdf);
    pdf->updateAllPagesCache();
    // The writer keeps only what the trailer reaches, and compresses every stream without a filter.
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* data = buffer->getBuffer();
    return std::vector<std::uint8_t>(data, data + buffer->getSize());
  } catch (const std::exception& e) {
    return assembly_fault(AssemblyStep::kWrite, e);
  }
}

// ---- The ITE maintenance PDF and the merge of PDF files

// A fault of the document itself, turned into the caller's one answer (its text only in the log).
struct PdfFailure {
  std::string cause;
};

// The text of a failure caught by a call of the boundary.
template <class F>
auto answer_or_cause(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PdfFailure& e) {
    return std::unexpected(e.cause);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The whole content of a page: its content streams decoded and joined.
std::string page_content(QPDFObjectHandle page) {
  QPDFPageObjectHelper helper(page);
  std::string out;
  for (QPDFObjectHandle stream : helper.getPageContents()) {
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return out;
}

QPDFObjectHandle resolved_dictionary(QPDFObjectHandle h, const char* what) {
  if (!h.isDictionary()) throw PdfFailure{std::string(what) + ": Dictionary expected"};
  return h;
}

// Makes "TrakSans" of the first page reachable from every page, each page getting inline resources.
void prepare_font_resources(QPDF& pdf) {
  std::vector<QPDFObjectHandle> pages;
  for (QPDFPageObjectHelper& p : QPDFPageDocumentHelper(pdf).getAllPages()) pages.push_back(p.getObjectHandle());
  if (pages.empty()) return;
  auto resources_of = [](QPDFObjectHandle page) {
    if (!page.isDictionary()) throw PdfFailure{"page: Dictionary expected"};
    if (!page.hasKey("/Resources")) throw PdfFailure{"page without Resources"};
    return resolved_dictionary(page.getKey("/Resources"), "Resources");
  };
  auto fonts_of = [](QPDFObjectHandle resources) {
    if (!resources.hasKey("/Font")) throw PdfFailure{"resources without Font"};
    return resolved_dictionary(resources.getKey("/Font"), "Font");
  };
  QPDFObjectHandle first_fonts = fonts_of(resources_of(pages[0]));
  if (!first_fonts.hasKey("/TrakSans")) throw PdfFailure{"no TrakSans font on the first page"};
  QPDFObjectHandle trak = first_fonts.getKey("/TrakSans");
  for (QPDFObjectHandle page : pages) {
    QPDFObjectHandle resources = resources_of(page).shallowCopy();
    QPDFObjectHandle fonts = fonts_of(resources).shallowCopy();
    fonts.replaceKey("/TrakSans", trak);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
  }
}

// Deflates, zlib level 9, every stream without a filter when that saves at least 20 bytes.
void compress_streams(QPDF& pdf) {
  for (QPDFObjectHandle h : pdf.getAllObjects()) {
    if (!h.isStream()) continue;
    QPDFObjectHandle dict = h.getDict();
    if (dict.hasKey("/Filter")) continue;
    std::shared_ptr<Buffer> raw = h.getRawStreamData();
    uLongf size = compressBound(raw->getSize());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, raw->getBuffer(), raw->getSize(), 9) != Z_OK) {
      continue;
    }
    packed.resize(size);
    if (packed.size() + 19 < raw->getSize()) {
      h.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
  }
}

std::string write_pdf(QPDF& pdf, const char* version) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStreamDataMode(qpdf_s_preserve);
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.setSuppressOriginalObjectIDs(true);
  writer.setDeterministicID(true);
  if (version) writer.forcePDFVersion(version);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

const char* colour_space(std::uint8_t components) {
  return components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
}

class QpdfTemplateDocument final : public TemplateDocument {
 public:
  // Throws what the template's reading meets.
  explicit QpdfTemplateDocument(std::string_view bytes) {
    pdf_.setSuppressWarnings(true);
    pdf_.processMemoryFile("maintenance_template.pdf", bytes.data(), bytes.size());
    std::vector<QPDFObjectHandle> pages;
    for (QPDFPageObjectHelper& p : QPDFPageDocumentHelper(pdf_).getAllPages()) pages.push_back(p.getObjectHandle());
    if (pages.empty()) throw PdfFailure{"template without page"};
    prepare_font_resources(pdf_);
    QPDFObjectHandle parent = pages[0].getKey("/Parent");
    if (!parent.isIndirect()) throw PdfFailure{"page tree: indirect reference expected"};
    tree_id_ = parent.getObjGen();
    for (QPDFObjectHandle& p : pages) {
      dicts_.push_back(p.shallowCopy());
      contents_.push_back(page_content(p));
    }
  }

  const std::vector<std::string>& page_contents() const override { return contents_; }

  std::expected<void, std::string> set_logo(std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                            std::uint32_t height, std::uint8_t components) override {
    return answer_or_cause([&]() -> std::expected<void, std::string> {
      // The image as its own frame header describes it: its size and its colours.
      logo_ = QPDFObjectHandle::newStream(&pdf_, std::string(jpeg.begin(), jpeg.end()));
      QPDFObjectHandle d = logo_.getDict();
      d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      d.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
      d.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
      d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space(components)));
      d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      d.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
      return {};
    });
  }

  std::expected<void, std::string> add_page(std::size_t index, std::string content, bool with_logo) override {
    return answer_or_cause([&]() -> std::expected<void, std::string> {
      if (index >= dicts_.size()) throw PdfFailure{"template page missing"};
      if (!tree_ref_) tree_ref_ = pdf_.getObjectByObjGen(tree_id_);
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf_, std::move(content));
      QPDFObjectHandle page = QPDFObjectHandle(dicts_[index]).shallowCopy();
      page.replaceKey("/Parent", *tree_ref_);
      page.replaceKey("/Contents", stream);
      if (with_logo) {
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (!resources.isDictionary()) throw PdfFailure{"page resources: Dictionary expected"};
        resources = resources.shallowCopy();
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        xobjects = xobjects.isDictionary() && !xobjects.isIndirect() ? xobjects.shallowCopy()
                                                                      : QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/QVLogo", logo_);
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
      }
      kids_.push_back(pdf_.makeIndirectObject(page));
      return {};
    });
  }

  std::expected<std::string, std::string> write() override {
    return answer_or_cause([&]() -> std::expected<std::string, std::string> {
      QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
      tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
      tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids_));
      tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids_.size())));
      pdf_.replaceObject(tree_id_, tree);
      // The template's own description goes: the sheet is the product's.
      name_the_product(pdf_);
      compress_streams(pdf_);
      return write_pdf(pdf_, nullptr);
    });
  }

 private:
  QPDF pdf_;
  QPDFObjGen tree_id_;
  std::optional<QPDFObjectHandle> tree_ref_;
  std::vector<QPDFObjectHandle> dicts_;
  std::vector<std::string> contents_;
  QPDFObjectHandle logo_;
  std::vector<QPDFObjectHandle> kids_;
};

std::string merge_files(const std::vector<std::string_view>& files) {
  if (files.empty()) throw PdfFailure{"no page tree"};
  QPDF out;
  out.emptyPDF();
  QPDFPageDocumentHelper out_pages(out);
  bool catalog_taken = false;
  std::optional<QPDFObjectHandle> title;
  std::vector<std::unique_ptr<QPDF>> inputs;  // kept alive until the output is written
  for (std::string_view bytes : files) {
    auto in = std::make_unique<QPDF>();
    in->setSuppressWarnings(true);
    in->processMemoryFile("part.pdf", bytes.data(), bytes.size());
    QPDFObjectHandle root = in->getRoot();
    if (!root.isDictionary()) throw PdfFailure{"catalog: Dictionary expected"};
    QPDFPageDocumentHelper pages(*in);
    // What a page inherits from its page tree stays with it once the tree is flattened.
    pages.pushInheritedAttributesToPage();
    if (!catalog_taken) {
      catalog_taken = true;
      QPDFObjectHandle info = in->getTrailer().getKey("/Info");
      if (info.isDictionary() && info.getKey("/Title").isString()) title = info.getKey("/Title");
      QPDFObjectHandle out_root = out.getRoot();
      for (const std::string& key : root.getKeys()) {
        if (key == "/Pages" || key == "/Outlines" || key == "/Type") continue;
        out_root.replaceKey(key, out.copyForeignObject(root.getKey(key)));
      }
    }
    for (QPDFPageObjectHelper& page : pages.getAllPages()) {
      if (!page.getObjectHandle().isDictionary()) throw PdfFailure{"page: Dictionary expected"};
      out_pages.addPage(page, false);
    }
    inputs.push_back(std::move(in));
  }
  name_the_product(out, title);
  compress_streams(out);
  return write_pdf(out, "1.5");
}

// ---- The boundary

class QpdfBackend final : public PdfBackend {
 public:
  std::expected<std::size_t, AcceptanceFault> acceptance_pages(std::string_view file) override {
    try {
      return acceptance_pages_of(file);
    } catch (const std::exception&) {
      return std::unexpected(AcceptanceFault::kUnreadable);
    }
  }

  std::expected<OpenedPages, OpenFault> open_pages(std::string_view bytes) override {
    std::unique_ptr<QpdfPageDocument> document;
    try {
      document = std::make_unique<QpdfPageDocument>(parse_dossier(bytes));
    } catch (const QPDFExc& e) {
      // A user password cannot be supplied: the file is protected, not broken.
      if (e.getErrorCode() == qpdf_e_password) return std::unexpected(OpenFault::kProtected);
      return std::unexpected(OpenFault::kUnreadable);
    } catch (const std::exception&) {
      return std::unexpected(OpenFault::kUnreadable);
    }
    OpenedPages out;
    try {
      QPDF& pdf = document->pdf();
      // The object reader decrypts owner-password files silently: the declaration is what counts.
      if (pdf.isEncrypted() || pdf.getTrailer().hasKey("/Encrypt")) return std::unexpected(OpenFault::kProtected);
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        const QPDFObjGen og = page.getObjectHandle().getObjGen();
        out.pages.push_back({static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())});
      }
    } catch (const std::exception&) {
      return std::unexpected(OpenFault::kUnreadable);
    }
    out.document = std::move(document);
    return out;
  }

  std::expected<std::string, SplitFault> split_pages(std::string_view bytes,
                                                     const std::vector<PageCut>& cuts) override {
    try {
      std::unique_ptr<QPDF> copy = parse_dossier(bytes);
      return split(*copy, cuts);
    } catch (const std::exception&) {
      return std::unexpected(SplitFault::kFailed);
    }
  }

  std::expected<std::vector<std::uint8_t>, AssemblyFault> assemble_on_font(std::string_view template_pdf,
                                                                            const std::vector<std::string>& contents,
                                                                            double width, double height) override {
    try {
      return assemble(template_pdf, contents, width, height);
    } catch (const std::exception& e) {
      return assembly_fault(AssemblyStep::kWrite, e);
    }
  }

  std::expected<std::unique_ptr<TemplateDocument>, std::string> open_template(std::string_view pdf) override {
    return answer_or_cause([&]() -> std::expected<std::unique_ptr<TemplateDocument>, std::string> {
      return std::make_unique<QpdfTemplateDocument>(pdf);
    });
  }

  std::expected<std::string, std::string> merge(const std::vector<std::string_view>& files) override {
    return answer_or_cause([&]() -> std::expected<std::string, std::string> { return merge_files(files); });
  }
};

}  // namespace
}  // namespace qv::platform::pdf

extern "C" __attribute__((visibility("default"))) qv::platform::pdf::PdfBackend* qv_pdf_backend() {
  static qv::platform::pdf::QpdfBackend backend;
  return &backend;
}
