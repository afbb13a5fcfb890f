#pragma once
// The two-cell anchors of a SpreadsheetML drawing text ("xdr:" elements), read back as plain characters
// without an XML parser: each anchor's start and end cells with their offsets. The only caller reads
// drawings it generated itself; a malformed one is an error value, never an exception.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "knowledge/error.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kMalformedDrawingMessage = "dessin malformé";

struct AnchorPoint {
  std::int64_t col = 0;
  std::int64_t col_off = 0;
  std::int64_t row = 0;
  std::int64_t row_off = 0;
  bool operator==(const AnchorPoint&) const = default;
};

struct DrawingAnchor {
  AnchorPoint from;
  AnchorPoint to;
  bool operator==(const DrawingAnchor&) const = default;
};

// The integer right after the first "<xdr:" + name + ">" (up to the next "<"): an optional sign and decimal
// digits only, within 64 bits; none when the element is missing or holds anything else.
std::optional<std::int64_t> read_xdr_number(std::string_view text, std::string_view name);
// The point after the first "<xdr:" + tag + ">" of an anchor's text; none when a part is missing or bad.
std::optional<AnchorPoint> read_anchor_point(std::string_view anchor, std::string_view tag);
// Every "<xdr:twoCellAnchor" in text order; "dessin malformé" when one of them cannot be read whole.
KnowledgeResult<std::vector<DrawingAnchor>> read_drawing_anchors(std::string_view drawing);

}  // namespace qv::knowledge
