/*
 * Converts search indexes between bytes, text and generic values through the shared JSON
 * templates; the format follows the json_record members of the index, its blocks and structures.
 */
#include "reference_protocol/search/index.hpp"

namespace qv::reference_protocol {

json::ReadResult<SearchIndex> search_index_from_json(std::span<const std::uint8_t> bytes) {
  return json::from_bytes<SearchIndex>(bytes);
}

std::string search_index_to_json(const SearchIndex& index) { return json::to_json(index); }

nlohmann::json search_index_to_value(const SearchIndex& index) { return json::to_value(index); }

nlohmann::json search_block_to_value(const SearchBlock& block) { return json::to_value(block); }

}  // namespace qv::reference_protocol
