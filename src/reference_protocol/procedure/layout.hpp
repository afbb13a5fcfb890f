#pragma once
// The placement of a procedure block on its page and its paragraph format. Lengths are in points. Readers
// take any value of the declared types; the accepted ranges are the document validation's business.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/json/json.hpp"

namespace qv::reference_protocol::procedure {

struct BlockLayout {
  std::optional<double> top_pt;
  double left_pt = 0;
  double width_pt = 0;
  double space_before_pt = 0;
  std::optional<double> line_height_pt;
  bool operator==(const BlockLayout&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BlockLayout", field("topPt", &BlockLayout::top_pt, kDefault | kOmitDefault),
                  field("leftPt", &BlockLayout::left_pt), field("widthPt", &BlockLayout::width_pt),
                  field("spaceBeforePt", &BlockLayout::space_before_pt),
                  field("lineHeightPt", &BlockLayout::line_height_pt, kDefault | kOmitDefault));
  }
};

struct TextFormat {
  std::uint8_t level = 0;
  std::string align;
  std::string list;
  std::optional<std::uint32_t> start;  // first number of an ordered list
  bool operator==(const TextFormat&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("TextFormat", field("level", &TextFormat::level), field("align", &TextFormat::align),
                  field("list", &TextFormat::list), field("start", &TextFormat::start, kDefault | kOmitDefault));
  }
};

}  // namespace qv::reference_protocol::procedure
