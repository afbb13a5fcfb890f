#pragma once
// The block parts one by one: their two written forms (compact text appended to the caller's buffer, in
// declared member order; a generic value whose keys print in byte order), the text reader of a criterion
// and of a block's review state. They follow the omission rules of the block writer: an absent optional
// member is left out, an ImageAsset's empty `data` too, a criterion's absent bound is written null.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "reference_protocol/procedure/block.hpp"
#include "reference_protocol/procedure/block_parts.hpp"

namespace qv::reference_protocol::procedure {

void cell_span_to_json(std::string& out, const CellSpan& span);
void annotation_to_json(std::string& out, const Annotation& annotation);
void image_asset_to_json(std::string& out, const ImageAsset& image);
void table_rich_to_json(std::string& out, const TableRich& cell);
void criterion_to_json(std::string& out, const Criterion& criterion);

nlohmann::json cell_span_to_value(const CellSpan& span);
nlohmann::json annotation_to_value(const Annotation& annotation);
nlohmann::json image_asset_to_value(const ImageAsset& image);
nlohmann::json table_rich_to_value(const TableRich& cell);
nlohmann::json criterion_to_value(const Criterion& criterion);

// A criterion from JSON text, object or array form; the reader's message with its position on failure.
std::expected<Criterion, std::string> criterion_from_json(std::string_view text);
// "non_verifie", "verifie" or "ambigu", as a string or as a one-member object whose value is null.
std::expected<Review, std::string> review_from_json(std::string_view text);

}  // namespace qv::reference_protocol::procedure
