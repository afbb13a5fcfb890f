#include "reference_protocol/pdf/acceptance.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// New code uses no PointerHolder at all.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "domain/text.hpp"

namespace qv::reference_protocol {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view kHeader = "%PDF-";
constexpr std::string_view kEncryptName = "/Encrypt";
// The same length as "/Encrypt", so that no offset moves.
constexpr std::string_view kHiddenEncryptName = "/QvCrypt";
constexpr std::string_view kLengthName = "/Length";
constexpr std::string_view kLengthRepaired = "/QvLenX";

using qv::text::as_text;

// PDF white space and delimiters: what may end a name.
bool ends_name(unsigned char c) {
  return c == 0 || c == 0x09 || c == 0x0a || c == 0x0c || c == 0x0d || c == 0x20 || c == '(' || c == ')' ||
         c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

enum class Load { kOk, kPassword, kFailed };

// One document read from bytes that stay alive (and unchanged) for its whole life.
struct LoadedPdf {
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  Load state = Load::kFailed;
};

LoadedPdf load(std::string_view bytes) {
  LoadedPdf d;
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

Verdict<std::uint32_t> count_pages(QPDF& pdf) {
  std::size_t pages = 0;
  try {
    pages = pdf.getAllPages().size();
  } catch (const std::exception&) {
    return refuse(kPdfUnreadableMessage);
  }
  if (pages == 0 || pages > kPdfMaxPages) return refuse(kPdfPageCountMessage);
  return static_cast<std::uint32_t>(pages);
}

}  // namespace

Verdict<std::uint32_t> check_pdf_acceptable(Bytes bytes) {
  const std::string_view file = as_text(bytes);
  if (file.size() < kHeader.size() || file.substr(0, kHeader.size()) != kHeader) return refuse(kNotPdfMessage);

  // The reader opens a protected document with its password as it loads it. The protection is first
  // looked at in a copy where "/Encrypt" names nothing, which loads as the file's plain structure (the
  // encryption dictionary itself is never encrypted); a file without the name is read once.
  const auto names = encrypt_names(file);
  std::string hidden;
  if (!names.empty()) {
    hidden.assign(file);
    for (auto p : names) hidden.replace(p, kHiddenEncryptName.size(), kHiddenEncryptName);
  }
  LoadedPdf structure = load(names.empty() ? file : std::string_view(hidden));
  if (structure.state != Load::kOk) return refuse(kPdfUnreadableMessage);
  if (names.empty()) return count_pages(*structure.pdf);

  std::string repaired_bytes;  // outlives the document read from it
  std::optional<LoadedPdf> repaired;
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
      if (!dict.isDictionary()) return refuse(kPdfBadProtectionMessage);
      encrypted = true;
      if (is_integer(dict.getKey("/V"), 1) && is_integer(dict.getKey("/R"), 2) &&
          is_integer(dict.getKey("/Length"), 40)) {
        // Old 40-bit files with an explicit key length are read with the length left out, which means 40
        // bits. The repair is made in a private copy.
        if (!xref || xref->getType() != 1) return refuse(kPdfUnsupportedProtectionMessage);
        const auto offset = xref->getOffset();
        if (offset < 0 || static_cast<std::uint64_t>(offset) > file.size()) return refuse(kPdfTruncatedMessage);
        const auto start = static_cast<std::size_t>(offset);
        const auto end = file.find("endobj", start);
        if (end == std::string_view::npos) return refuse(kPdfTruncatedMessage);
        const auto matches = length_40_matches(file.substr(start, end - start), file.substr(start));
        if (matches.size() != 1) return refuse(kPdfAmbiguousProtectionMessage);
        repaired_bytes.assign(file);
        repaired_bytes.replace(start + matches[0], kLengthRepaired.size(), kLengthRepaired);
        repaired = load(repaired_bytes);
        if (repaired->state == Load::kFailed) return refuse(kPdfProtectedUnreadableMessage);
        if (repaired->state == Load::kPassword) return refuse(kPdfPasswordMessage);
        return count_pages(*repaired->pdf);
      }
    } else {
      encrypted = entry.isDictionary();
    }
  } catch (const std::exception&) {
    return refuse(kPdfBadProtectionMessage);
  }
  if (!encrypted) return count_pages(*structure.pdf);

  // Decryption with the empty password.
  structure.pdf.reset();
  hidden = std::string();
  LoadedPdf plain = load(file);
  if (plain.state == Load::kPassword) return refuse(kPdfPasswordMessage);
  if (plain.state == Load::kFailed) return refuse(kPdfUnreadableMessage);
  return count_pages(*plain.pdf);
}

}  // namespace qv::reference_protocol
