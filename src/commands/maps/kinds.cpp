// The map feature kind.

#include "commands/maps/kinds.hpp"

namespace qv::maps {
namespace {

constexpr std::string_view kPurge[] = {
    "DELETE FROM map_features WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kMapFeature, .table = "map_features", .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::maps
