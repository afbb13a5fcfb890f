/*
 * Converts page records to and from JSON, decides whether a page is acceptable, and builds the
 * cache keys and patterns under which pages are stored and found. Parsing checks only the shape,
 * so callers run validate_ocr_page on the parsed page before relying on its values.
 */
#include "commands/project_documents/ocr_page.hpp"

#include <cmath>

#include "reference_protocol/signed_envelope.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::commands::project_documents {
namespace {

constexpr std::uint32_t kMaxTotalPages = 2000;
constexpr double kMaxPageSide = 100000;
constexpr std::size_t kMaxBlocks = 5000;
constexpr std::size_t kMaxBlockTextBytes = 2000;

// Expects a width and height that validate_ocr_page has already accepted.
bool block_accepted(const Block& b, double width, double height) {
  if (b.text.size() > kMaxBlockTextBytes) return false;
  if (b.method != "ocr" && b.method != "native") return false;
  for (double v : b.bounds)
    if (!std::isfinite(v) || v < 0) return false;
  const auto [x0, y0, x1, y1] = b.bounds;
  // Corners must be in order, though a box of zero width or height passes. One unit of overshoot
  // is tolerated: on a page 595 wide, x1 may reach 596.
  if (!(x0 <= x1 && x1 <= width + 1 && y0 <= y1 && y1 <= height + 1)) return false;
  // Confidence is optional; when present it runs from 0 to 100 inclusive.
  if (b.confidence && !(std::isfinite(*b.confidence) && *b.confidence >= 0 && *b.confidence <= 100)) return false;
  return true;
}

bool side_accepted(double v) { return std::isfinite(v) && v > 0 && v <= kMaxPageSide; }

}  // namespace

json::ReadResult<Page> ocr_page_from_value(const nlohmann::json& value) { return json::from_value_ref<Page>(value); }
json::ReadResult<Block> ocr_block_from_value(const nlohmann::json& value) {
  return json::from_value_ref<Block>(value);
}
json::ReadResult<ProofRequest> proof_request_from_value(const nlohmann::json& value) {
  return json::from_value_ref<ProofRequest>(value);
}
json::ReadResult<Page> ocr_page_from_json(std::string_view text) { return json::from_json<Page>(text); }
std::string ocr_page_to_json(const Page& page) { return json::to_json(page); }
std::string ocr_block_to_json(const Block& block) { return json::to_json(block); }

Status validate_ocr_page(const Page& page) {
  // Requiring page >= 1 and total_pages >= page also rules out a total of zero.
  const bool accepted = reference_protocol::is_identifier(page.source_id) &&
                        reference_protocol::is_sha256_hex(page.source_sha) && page.page >= 1 &&
                        page.total_pages >= page.page && page.total_pages <= kMaxTotalPages &&
                        side_accepted(page.width) && side_accepted(page.height) && page.blocks.size() <= kMaxBlocks;
  if (!accepted) return fail(AppError::validation(kPageRefusedMessage));
  for (const Block& b : page.blocks)
    if (!block_accepted(b, page.width, page.height)) return fail(AppError::validation(kPageRefusedMessage));
  return {};
}

// Keep the field order in step with ocr_page_glob, which must match these keys.
std::string ocr_page_cache_key(std::string_view source_id, std::string_view source_sha, std::uint32_t page) {
  std::string key(kPagesPipeline);
  key.append(":").append(source_id).append(":").append(source_sha).append(":").append(std::to_string(page));
  return key;
}

std::string ocr_page_glob(std::string_view source_id, std::string_view source_sha) {
  // A stored source id is not always a checked identifier: its GLOB metacharacters match only themselves.
  auto literal = [](std::string& out, std::string_view text) {
    for (char c : text) {
      if (c == '*' || c == '?' || c == '[') {
        // A one-character class matches that character literally, so "a*b" becomes "a[*]b".
        out.push_back('[');
        out.push_back(c);
        out.push_back(']');
      } else {
        out.push_back(c);
      }
    }
  };
  std::string pattern(kPagesPipeline);
  pattern.append(":");
  literal(pattern, source_id);
  pattern.append(":");
  literal(pattern, source_sha);
  // Added outside `literal` so that this star stays a wildcard for the page number. The colon
  // before it keeps a hash from matching a longer one that starts the same way.
  pattern.append(":*");
  return pattern;
}

}  // namespace qv::commands::project_documents
