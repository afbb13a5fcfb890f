#pragma once
// The placement of one filled area of a maintenance sheet on the maintenance PDF: the field map held in the
// program is an object keyed by the sheet's cell references ("I4", "AE4"…) whose values are `Field`
// records. Unlike the procedure records, a key that is none of the twelve is skipped (its value must still
// be well-formed JSON), so the map can carry notes for its maintainers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/json/json.hpp"

namespace qv::reference_protocol::maintenance {

struct Field {
  std::uint64_t page = 0;
  double x = 0;
  double y = 0;
  double old_size = 0;
  double size = 0;
  double width = 0;
  double max_width = 0;
  bool rotate = false;
  bool center = false;
  bool middle = false;
  bool red = false;
  std::optional<std::array<double, 4>> cell;
  bool operator==(const Field&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Field", UnknownKeys::kIgnore, field("page", &Field::page), field("x", &Field::x),
                  field("y", &Field::y), field("oldSize", &Field::old_size), field("size", &Field::size),
                  field("width", &Field::width), field("maxWidth", &Field::max_width),
                  field("rotate", &Field::rotate), field("center", &Field::center), field("middle", &Field::middle),
                  field("red", &Field::red), field("cell", &Field::cell, kDefault));
  }
};

using FieldMap = std::map<std::string, Field>;

// The index of a decoded key among the twelve, in declared order, or kOtherKey. Exact bytes only: no case
// folding, trimming or prefix match.
inline constexpr std::size_t kOtherKey = 12;
std::size_t field_key_index(std::string_view key);

// The field map from its JSON text; any refused record fails the whole map.
std::expected<FieldMap, std::string> read_field_map(std::string_view text);

}  // namespace qv::reference_protocol::maintenance
