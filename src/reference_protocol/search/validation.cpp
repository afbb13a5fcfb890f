/*
 * Checks search data in two stages: first the descriptors announced for an edition, then the bytes
 * of an index against its descriptor. check_edition_search_descriptors ties each descriptor to one
 * of the edition's files and hands the list over whole or not at all. validate_search_index goes
 * from the digest to duplicate keys, shape, agreement with the descriptor, and last to blocks and
 * structures. Each stage relies on the one before it, and the first refusal ends the check.
 */
#include "reference_protocol/search/validation.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include "domain/encoding.hpp"
#include "domain/json/text_source.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::reference_protocol {

namespace {

constexpr Message kNeedsProtocol4 = "Index serveur exige le protocole 4";
constexpr Message kInvalidIndexes = "Index invalide";
constexpr Message kTooManyIndexes = "Trop d’index";
constexpr Message kInvalidDescriptor = "Descripteur d’index invalide";
constexpr Message kOtherPdfVersion = "Index d’une autre version PDF";
constexpr Message kBadHash = "Hash d’index invalide";
constexpr Message kIncompatible = "Index incompatible";
constexpr Message kBadBlock = "Bloc d’index invalide";
constexpr Message kBadStructure = "Structure trop volumineuse ou invalide";
constexpr Message kSegmentOffPage = "Segment hors page";
constexpr Message kBadLayoutBlock = "Structure textuelle invalide";

bool is_lower_sha256_hex(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Finite and not negative (-0 counts as 0).
bool coordinate(double v) { return std::isfinite(v) && v >= 0.0; }

// Unlike a coordinate, a page size may not be 0.
bool page_size(double v) { return std::isfinite(v) && v > 0.0; }

// x0 <= x1 <= width + 1 and y0 <= y1 <= height + 1, each coordinate finite and not negative.
bool box_on_page(const Box& b, double width, double height) {
  // The extra 1 tolerates a box slightly over the edge: on a page 600 wide, x1 may reach 601. A
  // box of zero width or height passes.
  return coordinate(b[0]) && coordinate(b[1]) && coordinate(b[2]) && coordinate(b[3]) && b[0] <= b[2] &&
         b[2] <= width + 1 && b[1] <= b[3] && b[3] <= height + 1;
}

// A segment's ends may come in any order.
bool segment_on_page(const Segment& s, double width, double height) {
  return coordinate(s[0]) && coordinate(s[1]) && coordinate(s[2]) && coordinate(s[3]) && s[0] <= width + 1 &&
         s[2] <= width + 1 && s[1] <= height + 1 && s[3] <= height + 1;
}

// The covered pages, sorted for look-ups.
class PageSet {
 public:
  // Sorts its own copy, because binary_search needs ascending order while the index must keep its
  // pages in the order given.
  explicit PageSet(const std::vector<std::uint32_t>& pages) : sorted_(pages) {
    std::sort(sorted_.begin(), sorted_.end());
  }
  bool contains(std::uint32_t page) const { return std::binary_search(sorted_.begin(), sorted_.end(), page); }

 private:
  std::vector<std::uint32_t> sorted_;
};

Check check_descriptor_values(const SearchDescriptor& d) {
  if (!is_lower_sha256_hex(d.sha256)) return refuse(kInvalidDescriptor);
  if (d.size == 0 || d.size > kSearchIndexMaxBytes) return refuse(kInvalidDescriptor);
  if (d.pipeline != "search-1" && d.pipeline != "search-2") return refuse(kInvalidDescriptor);
  if (d.total_pages > kDescriptorMaxTotalPages) return refuse(kInvalidDescriptor);
  if (d.pages.empty() || d.pages.size() > kDescriptorMaxPages) return refuse(kInvalidDescriptor);
  // Pages count from 1. As the list is not empty, a total of 0 is refused here too, since each
  // page would exceed it.
  for (auto p : d.pages)
    if (p == 0 || p > d.total_pages) return refuse(kInvalidDescriptor);
  return {};
}

// Ties schema 1 to "search-1" without structures and schema 2 to "search-2", where structures may
// still be absent.
Check check_compatibility(const SearchIndex& index, const SearchDescriptor& d) {
  if (index.schema == 1) {
    if (index.pipeline != "search-1" || !index.structures.empty()) return refuse(kIncompatible);
  } else if (index.schema == 2) {
    if (index.pipeline != "search-2") return refuse(kIncompatible);
  } else {
    return refuse(kIncompatible);
  }
  if (index.file_id != d.file_id || index.source_sha != d.source_sha || index.pipeline != d.pipeline)
    return refuse(kIncompatible);
  // The lists are compared element by element, so the same pages in another order are refused.
  if (index.pages != d.pages || index.total_pages != d.total_pages) return refuse(kIncompatible);
  if (index.blocks.size() > kSearchIndexMaxBlocks) return refuse(kIncompatible);
  return {};
}

Check check_block(const SearchBlock& b, const PageSet& pages) {
  if (!pages.contains(b.page)) return refuse(kBadBlock);
  if (b.method != "native" && b.method != "ocr") return refuse(kBadBlock);
  if (b.text.size() > kBlockTextMaxBytes) return refuse(kBadBlock);
  if (!page_size(b.width) || !page_size(b.height)) return refuse(kBadBlock);
  if (!box_on_page(b.bounds, b.width, b.height)) return refuse(kBadBlock);
  // A missing confidence passes; a present one must lie between 0 and 100, both included.
  if (b.confidence && !(std::isfinite(*b.confidence) && *b.confidence >= 0.0 && *b.confidence <= 100.0))
    return refuse(kBadBlock);
  return {};
}

// Each structure must belong to a covered page and no page may have two, but a covered page
// without a structure is accepted.
Check check_structures(const SearchIndex& index, const PageSet& pages) {
  std::size_t lines = 0, layout_blocks = 0;
  std::unordered_set<std::uint32_t> seen_pages;
  for (const auto& s : index.structures) {
    // Running totals over the whole index: many structures that each respect their own limit can
    // still exceed the common one. They are tested before the segments and boxes of the current
    // structure are walked.
    lines += s.lines.size();
    layout_blocks += s.blocks.size();
    if (!pages.contains(s.page) || !seen_pages.insert(s.page).second) return refuse(kBadStructure);
    if (!page_size(s.width) || !page_size(s.height)) return refuse(kBadStructure);
    if (s.pipeline.size() > kStructurePipelineMaxBytes) return refuse(kBadStructure);
    if (s.lines.size() > kStructureMaxLines || s.blocks.size() > kStructureMaxBlocks) return refuse(kBadStructure);
    if (lines > kIndexMaxLines || layout_blocks > kIndexMaxLayoutBlocks) return refuse(kBadStructure);
    if (s.warnings.size() > kStructureMaxWarnings) return refuse(kBadStructure);
    for (const auto& w : s.warnings)
      if (w.size() > kWarningMaxBytes) return refuse(kBadStructure);
    // Measured against the structure's own width and height, which were checked above.
    for (const auto& line : s.lines)
      if (!segment_on_page(line, s.width, s.height)) return refuse(kSegmentOffPage);
    for (const auto& b : s.blocks) {
      if (b.kind.size() > kLayoutKindMaxBytes || b.text.size() > kBlockTextMaxBytes ||
          !box_on_page(b.bounds, s.width, s.height))
        return refuse(kBadLayoutBlock);
    }
  }
  return {};
}

}  // namespace

// Appends to out, keeping what it already holds; on a refusal out is left as it was.
Check check_edition_search_descriptors(std::uint32_t schema_version, const nlohmann::json& entry,
                                       std::span<const IndexedFile> files, std::vector<SearchDescriptor>& out) {
  if (schema_version < kSearchIndexesMinProtocol) return refuse(kNeedsProtocol4);
  if (!entry.is_string()) return refuse(kInvalidIndexes);
  auto list = search_descriptors_from_json(entry.get_ref<const std::string&>());
  if (!list) return refuse(kInvalidIndexes);
  // File ids may not repeat and each must match a file, so a longer list could not be valid; this
  // refuses it before the loop.
  if (list->size() > files.size()) return refuse(kTooManyIndexes);
  // The views point into the strings of list, which must stay unchanged until the loop is done.
  std::unordered_set<std::string_view> file_ids;
  for (const auto& d : *list) {
    if (!file_ids.insert(d.file_id).second) return refuse(kInvalidDescriptor);
    QV_CHECK(check_descriptor_values(d));
    // One and the same file must match in id, digest and page count, so an index made for another
    // version of the PDF is refused.
    bool matches = std::any_of(files.begin(), files.end(), [&](const IndexedFile& f) {
      return f.id == d.file_id && f.sha256 == d.source_sha && f.pages == d.total_pages;
    });
    if (!matches) return refuse(kOtherPdfVersion);
  }
  // Reached only when the whole list has passed. The strings are moved out, so the views in
  // file_ids must not be used from here on.
  out.insert(out.end(), std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
  return {};
}

Verdict<SearchIndex> validate_search_index(std::span<const std::uint8_t> bytes, const SearchDescriptor& descriptor) {
  // The digest comes before any parsing, so a wrong download costs one pass.
  if (bytes.size() != descriptor.size || sha256_hex(bytes) != descriptor.sha256) return refuse(kBadHash);
  // Tested again because this function does not check the descriptor's own values: a descriptor
  // with a too large size could match its bytes.
  if (bytes.size() > kSearchIndexMaxBytes) return refuse(kJsonTooLarge);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Works on the raw text, since a repeated key can no longer be seen once the text has become a
  // SearchIndex.
  if (!reject_duplicate_keys(text)) return refuse(kJsonAmbiguous);
  auto index = search_index_from_json(bytes);
  if (!index) return refuse(kJsonSchema);
  QV_CHECK(check_compatibility(*index, descriptor));
  // Built after check_compatibility, so these are also the descriptor's pages.
  const PageSet pages(index->pages);
  for (const auto& b : index->blocks) QV_CHECK(check_block(b, pages));
  QV_CHECK(check_structures(*index, pages));
  return std::move(*index);
}

}  // namespace qv::reference_protocol
