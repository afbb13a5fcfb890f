// The map feature kind.

#include "commands/maps/kinds.hpp"

#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "protocol/map_feature.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::maps {
namespace {

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* feature = state.payload.get_if<protocol::MapFeature>();
  if (!feature) return fail(database::sync_invalid_error());
  TRY(conn.execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
                   "CONFLICT(id) DO UPDATE SET revision=map_features.revision+1,payload=excluded.payload,"
                   "updated_at=excluded.updated_at",
                   state.entity_id.to_string(), state.project_id.to_string(), json::to_json(*feature),
                   state.accepted_at));
  return {};
}

constexpr database::Sql kPurge[] = {
    "DELETE FROM map_features WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kMapFeature,
     .table = "map_features",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::MapFeature, &protocol::validate_map_feature>,
     .follows_project = true,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::maps
