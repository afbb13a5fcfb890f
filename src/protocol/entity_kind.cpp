#include "protocol/entity_kind.hpp"

namespace qv::protocol {

std::optional<EntityKind> entity_kind_from_name(std::string_view name) {
  // Names are 5 to 20 bytes long; a length check settles most mismatches before any byte compare.
  for (std::size_t i = 0; i < kEntityKindCount; ++i) {
    if (kEntityKindNames[i].size() == name.size() && kEntityKindNames[i] == name) return static_cast<EntityKind>(i);
  }
  return std::nullopt;
}

}  // namespace qv::protocol
