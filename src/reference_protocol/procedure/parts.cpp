/*
 * Puts the block parts into JSON and reads two of them back, by handing each to the shared JSON
 * layer. The text writers share one float style, while the value builders leave number formatting
 * to whoever prints the value later.
 */
#include "reference_protocol/procedure/parts.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "reference_protocol/procedure/document.hpp"

namespace qv::reference_protocol::procedure {
namespace {

// Flattens the reader's error into its text, so callers handle a plain string and not the JSON
// layer's error type. A success is moved out of the local result, not copied.
template <class T>
std::expected<T, std::string> read(std::string_view text) {
  auto r = qv::json::from_json<T>(text);
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

}  // namespace

// The text writers append: whatever the buffer already holds stays in front, so a caller can build
// a larger text piece by piece.
void cell_span_to_json(std::string& out, const CellSpan& span) { qv::json::append_json(out, span, kFloatStyle); }
void annotation_to_json(std::string& out, const Annotation& annotation) {
  qv::json::append_json(out, annotation, kFloatStyle);
}
void image_asset_to_json(std::string& out, const ImageAsset& image) { qv::json::append_json(out, image, kFloatStyle); }
void table_rich_to_json(std::string& out, const TableRich& cell) { qv::json::append_json(out, cell, kFloatStyle); }
void criterion_to_json(std::string& out, const Criterion& criterion) {
  qv::json::append_json(out, criterion, kFloatStyle);
}

nlohmann::json cell_span_to_value(const CellSpan& span) { return qv::json::to_value(span); }
nlohmann::json annotation_to_value(const Annotation& annotation) { return qv::json::to_value(annotation); }
nlohmann::json image_asset_to_value(const ImageAsset& image) { return qv::json::to_value(image); }
nlohmann::json table_rich_to_value(const TableRich& cell) { return qv::json::to_value(cell); }
nlohmann::json criterion_to_value(const Criterion& criterion) { return qv::json::to_value(criterion); }

std::expected<Criterion, std::string> criterion_from_json(std::string_view text) { return read<Criterion>(text); }

std::expected<Review, std::string> review_from_json(std::string_view text) { return read<Review>(text); }

}  // namespace qv::reference_protocol::procedure
