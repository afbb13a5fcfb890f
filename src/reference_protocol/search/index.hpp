#pragma once
// The search index document of one reference PDF: the text blocks of its covered pages and, from schema
// 2, the page structures. Read straight from its bytes in one pass; the readers check types and shape
// only, validate_search_index checks the values against the index's descriptor.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "reference_protocol/search/layout.hpp"

namespace qv::reference_protocol {

struct SearchBlock {
  std::uint32_t page = 0;
  std::string text;
  Box bounds{};
  double width = 0;   // of the block's own page
  double height = 0;
  std::string method;  // "native" or "ocr"
  std::optional<double> confidence;  // none is distinct from 0
  bool operator==(const SearchBlock&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SearchBlock", field("page", &SearchBlock::page), field("text", &SearchBlock::text),
                  field("bounds", &SearchBlock::bounds), field("width", &SearchBlock::width),
                  field("height", &SearchBlock::height), field("method", &SearchBlock::method),
                  field("confidence", &SearchBlock::confidence));
  }
};

struct SearchIndex {
  std::uint32_t schema = 0;  // 1 or 2
  std::string file_id;
  std::string source_sha;
  std::string pipeline;
  std::vector<std::uint32_t> pages;
  std::uint32_t total_pages = 0;
  std::vector<SearchBlock> blocks;
  // Absent means empty; written only when not empty, so a schema 1 index never carries the key.
  std::vector<SearchStructure> structures;
  bool operator==(const SearchIndex&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SearchIndex", field("schema", &SearchIndex::schema), field("fileId", &SearchIndex::file_id),
                  field("sourceSha", &SearchIndex::source_sha), field("pipeline", &SearchIndex::pipeline),
                  field("pages", &SearchIndex::pages), field("totalPages", &SearchIndex::total_pages),
                  field("blocks", &SearchIndex::blocks),
                  field("structures", &SearchIndex::structures, kDefault | kOmitDefault));
  }
};

// The bytes of an index document (strings must be UTF-8; only white space may surround the record).
json::ReadResult<SearchIndex> search_index_from_json(std::span<const std::uint8_t> bytes);
// Compact text, keys in declared order.
std::string search_index_to_json(const SearchIndex& index);
// The whole index as a generic value (the blocks of one file, the index of a plan source).
nlohmann::json search_index_to_value(const SearchIndex& index);
// One block as a generic value, with all seven keys (none as null).
nlohmann::json search_block_to_value(const SearchBlock& block);

}  // namespace qv::reference_protocol
