/*
 * Scans the drawing by substring search in three layers: the text is cut into one piece per anchor
 * mark, each piece is searched for its two points, and each point for four numbers. A missing or
 * bad number travels up as an empty optional and becomes one error for the whole drawing, so a
 * partly read list is not returned. The pieces are views into the caller's text.
 */
#include "knowledge/drawing_anchors.hpp"

#include <charconv>
#include <string>

namespace qv::knowledge {

std::optional<std::int64_t> read_xdr_number(std::string_view text, std::string_view name) {
  // The closing ">" is part of the search, so "col" does not stop at "<xdr:colOff>".
  const std::string open = "<xdr:" + std::string(name) + ">";
  const std::size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(at + open.size());
  // Without a "<", find gives npos and the value runs to the end of the text.
  value = value.substr(0, value.find('<'));
  // from_chars takes no "+", and no white space is skipped.
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  // A sign with nothing after it ends here.
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed unsigned, because the magnitude of INT64_MIN is one more than INT64_MAX.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), magnitude);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // Converting 9223372036854775808 to int64_t and negating it would overflow, so INT64_MIN is
    // returned directly.
    return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<AnchorPoint> read_anchor_point(std::string_view anchor, std::string_view tag) {
  const std::string open = "<xdr:" + std::string(tag) + ">";
  const std::size_t at = anchor.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = anchor.substr(at + open.size());
  auto col = read_xdr_number(rest, "col");
  auto col_off = read_xdr_number(rest, "colOff");
  auto row = read_xdr_number(rest, "row");
  auto row_off = read_xdr_number(rest, "rowOff");
  if (!col || !col_off || !row || !row_off) return std::nullopt;
  return AnchorPoint{*col, *col_off, *row, *row_off};
}

KnowledgeResult<std::vector<DrawingAnchor>> read_drawing_anchors(std::string_view drawing) {
  // No closing ">", so an anchor with attributes is found too.
  constexpr std::string_view kMark = "<xdr:twoCellAnchor";
  std::vector<DrawingAnchor> anchors;
  std::size_t at = drawing.find(kMark);
  while (at != std::string_view::npos) {
    const std::size_t begin = at + kMark.size();
    const std::size_t next = drawing.find(kMark, begin);
    // Ending the piece at the next mark keeps an anchor that lacks a point from borrowing its
    // neighbour's.
    const std::string_view piece =
        drawing.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
    auto from = read_anchor_point(piece, "from");
    auto to = read_anchor_point(piece, "to");
    if (!from || !to) return refuse(KnowledgeError::invalid(kMalformedDrawingMessage));
    anchors.push_back({*from, *to});
    at = next;
  }
  return anchors;
}

}  // namespace qv::knowledge
