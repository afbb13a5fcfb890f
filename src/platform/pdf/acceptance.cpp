/*
 * Decides whether a PDF is accepted, answering its page count or one refusal message. The header
 * is tested first, then the PDF module is obtained and asked for the pages, and its fault is
 * mapped to a message.
 */
#include "platform/pdf/acceptance.hpp"

#include <string_view>

#include "domain/text.hpp"
#include "platform/pdf/pdf_service.hpp"

namespace qv::platform::pdf {
namespace {

namespace rp = reference_protocol;

constexpr std::string_view kPdfHeader = "%PDF-";

rp::Message fault_message(AcceptanceFault fault) {
  switch (fault) {
    case AcceptanceFault::kBadProtection: return rp::kPdfBadProtectionMessage;
    case AcceptanceFault::kUnsupportedProtection: return rp::kPdfUnsupportedProtectionMessage;
    case AcceptanceFault::kTruncated: return rp::kPdfTruncatedMessage;
    case AcceptanceFault::kAmbiguousProtection: return rp::kPdfAmbiguousProtectionMessage;
    case AcceptanceFault::kProtectedUnreadable: return rp::kPdfProtectedUnreadableMessage;
    case AcceptanceFault::kPassword: return rp::kPdfPasswordMessage;
    case AcceptanceFault::kUnreadable: break;
  }
  return rp::kPdfUnreadableMessage;
}

}  // namespace

rp::Verdict<std::uint32_t> check_pdf_acceptable(std::span<const std::uint8_t> bytes) {
  const std::string_view file = text::as_text(bytes);
  // Tested before the module is needed, so a file of another kind gets its own message even when
  // the module cannot be loaded.
  if (!file.starts_with(kPdfHeader)) return rp::refuse(rp::kNotPdfMessage);
  PdfBackend* backend = pdf_backend();
  if (backend == nullptr) return rp::refuse(kModuleUnavailableMessage);
  const auto pages = backend->acceptance_pages(file);
  if (!pages) return rp::refuse(fault_message(pages.error()));
  // Checked before the narrowing cast, so that an oversized count is refused and not cut down to a
  // smaller number.
  if (*pages == 0 || *pages > rp::kPdfMaxPages) return rp::refuse(rp::kPdfPageCountMessage);
  return static_cast<std::uint32_t>(*pages);
}

}  // namespace qv::platform::pdf
