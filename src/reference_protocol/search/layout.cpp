/*
 * Converts single layout blocks and page structures from JSON text and to generic values; both
 * directions follow the same json_record, so a field changed there changes in both.
 */
#include "reference_protocol/search/layout.hpp"

namespace qv::reference_protocol {

json::ReadResult<LayoutBlock> layout_block_from_json(std::string_view text) {
  return json::from_json<LayoutBlock>(text);
}

json::ReadResult<SearchStructure> search_structure_from_json(std::string_view text) {
  return json::from_json<SearchStructure>(text);
}

nlohmann::json layout_block_to_value(const LayoutBlock& block) { return json::to_value(block); }

nlohmann::json search_structure_to_value(const SearchStructure& structure) { return json::to_value(structure); }

}  // namespace qv::reference_protocol
