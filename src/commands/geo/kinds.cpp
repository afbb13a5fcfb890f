// The geo kinds: shared plans (`geo_plan`) and the files they are drawn over, sent as `geo_source` chunks.

#include "commands/geo/kinds.hpp"

#include "commands/geo/received.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::geo {
namespace {

constexpr std::string_view kPlanPurge[] = {
    "DELETE FROM geo_analysis_cache WHERE project_id=?1",
    "DELETE FROM geo_plan_history WHERE plan_id IN(SELECT id FROM geo_plans WHERE project_id=?1)",
    "DELETE FROM geo_plans WHERE project_id=?1",
};
constexpr std::string_view kSourcePurge[] = {
    "DELETE FROM geo_source_chunks WHERE project_id=?1",
    "DELETE FROM geo_sources WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kGeoPlan,
     .table = "geo_plans",
     .apply_received = &apply_received_geo_plan,
     .project_purge = kPlanPurge,
     .payload_valid = &protocol::payload_is_valid},
    {.kind = protocol::EntityKind::kGeoSource,
     .table = "geo_sources",
     .apply_received = &apply_received_geo_source,
     .project_purge = kSourcePurge,
     .payload_valid = &protocol::payload_is_valid},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::geo
