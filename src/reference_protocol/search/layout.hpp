#pragma once
// The page layout that a search index may carry (one structure per page): the page size, the blocks of
// text with their role and box, the line segments drawn on the page and the producer's verdict. Produced
// by the server's extraction pipeline and handed on unchanged; the limits are validate_search_index's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::reference_protocol {

// x0, y0, x1, y1: x along the page width, y along its height.
using Box = std::array<double, 4>;
// The two ends (x0, y0) and (x1, y1) of a segment, in the coordinates of the boxes.
using Segment = std::array<double, 4>;

struct LayoutBlock {
  std::string kind;  // the producer's label for the block's role
  std::string text;
  Box bounds{};
  bool ambiguous = false;
  bool operator==(const LayoutBlock&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("LayoutBlock", field("kind", &LayoutBlock::kind), field("text", &LayoutBlock::text),
                  field("bounds", &LayoutBlock::bounds), field("ambiguous", &LayoutBlock::ambiguous));
  }
};

struct SearchStructure {
  std::uint32_t page = 0;  // counted from 1
  double width = 0;
  double height = 0;
  std::string pipeline;
  std::vector<LayoutBlock> blocks;
  std::vector<Segment> lines;
  bool complete = false;
  std::vector<std::string> warnings;
  bool operator==(const SearchStructure&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SearchStructure", field("page", &SearchStructure::page), field("width", &SearchStructure::width),
                  field("height", &SearchStructure::height), field("pipeline", &SearchStructure::pipeline),
                  field("blocks", &SearchStructure::blocks), field("lines", &SearchStructure::lines),
                  field("complete", &SearchStructure::complete), field("warnings", &SearchStructure::warnings));
  }
};

// A whole JSON text holding one block or one structure (object or array form). Inside an index the same
// readers run on each element of `structures` and of its `blocks`.
json::ReadResult<LayoutBlock> layout_block_from_json(std::string_view text);
json::ReadResult<SearchStructure> search_structure_from_json(std::string_view text);

// Generic values: every member present, keys in ascending byte order once written.
nlohmann::json layout_block_to_value(const LayoutBlock& block);
nlohmann::json search_structure_to_value(const SearchStructure& structure);

}  // namespace qv::reference_protocol
