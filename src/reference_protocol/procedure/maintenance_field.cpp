/*
 * Maps a key to its position among the known field names and reads a whole field map from JSON
 * text.
 */
#include "reference_protocol/procedure/maintenance_field.hpp"

#include <utility>

namespace qv::reference_protocol::maintenance {

// The numbers returned follow the field order of Field::json_record, so a field added or moved
// there must be renumbered here.
std::size_t field_key_index(std::string_view key) {
  // The length picks the few candidates, so most keys are settled by one comparison.
  switch (key.size()) {
    case 1:
      if (key == "x") return 1;
      if (key == "y") return 2;
      break;
    case 3:
      if (key == "red") return 10;
      break;
    case 4:
      if (key == "page") return 0;
      if (key == "size") return 4;
      if (key == "cell") return 11;
      break;
    case 5:
      if (key == "width") return 5;
      break;
    case 6:
      if (key == "rotate") return 7;
      if (key == "center") return 8;
      if (key == "middle") return 9;
      break;
    case 7:
      if (key == "oldSize") return 3;
      break;
    case 8:
      if (key == "maxWidth") return 6;
      break;
    default: break;
  }
  // One past the last index, 11. "sizes" has five letters, is compared with "width" alone and ends
  // here.
  return kOtherKey;
}

std::expected<FieldMap, std::string> read_field_map(std::string_view text) {
  auto r = qv::json::from_json<FieldMap>(text);
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

}  // namespace qv::reference_protocol::maintenance
