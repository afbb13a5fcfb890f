// The geo kinds: shared plans (`geo_plan`) and the files they are drawn over, sent as `geo_source` chunks,
// lightened in the stored history, and published again by the push pass when the platform purged them.

#include "commands/geo/kinds.hpp"

#include <nlohmann/json.hpp>

#include "commands/geo/received.hpp"
#include "commands/geo/sync_files.hpp"
#include "database/sync/kinds/file_bytes.hpp"
#include "database/sync/kinds/file_repairs.hpp"
#include "database/sync/kinds/received_chunks.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::geo {
namespace {

constexpr std::string_view kPlanDeletedRemotelyMessage =
    "Cette situation a été supprimée sur le serveur. Acceptez la version distante ; un nouveau plan doit avoir un "
    "nouvel identifiant.";

bool member_is_true(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return false;
  auto it = value.find(key);
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

// Whether the plan document a payload carries is marked deleted.
bool document_deleted(const protocol::Payload& payload) {
  const nlohmann::json data = protocol::payload_to_value(payload)["data"];
  return data.is_object() && data.contains("document") && member_is_true(data["document"], "deleted");
}

// A plan deleted on the platform is not brought back by a local version that is not a deletion: a new plan
// takes a new id.
std::string_view plan_local_refusal(const protocol::Payload& local, const protocol::Payload& remote) {
  return document_deleted(remote) && !document_deleted(local) ? kPlanDeletedRemotelyMessage : std::string_view();
}

bool plan_payload_is_valid(const protocol::Payload& payload) {
  const auto* plan = payload.get_if<protocol::GeoPlan>();
  return plan && protocol::geo::validate_geo_plan(plan->document);
}

Status repair_purged_sources(database::Connection& tx, const Clock& clock) {
  return database::repair_purged_geo_sources(tx, clock);
}

constexpr database::Repair kSourceRepairs[] = {{.step = 4, .run = &repair_purged_sources}};

constexpr database::Sql kPlanPurge[] = {
    "DELETE FROM geo_analysis_cache WHERE project_id=?1",
    "DELETE FROM geo_plan_history WHERE plan_id IN(SELECT id FROM geo_plans WHERE project_id=?1)",
    "DELETE FROM geo_plans WHERE project_id=?1",
};
constexpr database::Sql kSourcePurge[] = {
    "DELETE FROM geo_source_chunks WHERE project_id=?1",
    "DELETE FROM geo_sources WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kGeoPlan,
     .table = "geo_plans",
     .apply_received = &apply_received_geo_plan,
     .payload_valid = &plan_payload_is_valid,
     .local_refusal = &plan_local_refusal,
     .project_purge = kPlanPurge},
    // A chunk accepted with the bytes of the local file is stored light at once.
    {.kind = protocol::EntityKind::kGeoSource,
     .table = "geo_sources",
     .apply_received = &apply_received_geo_source,
     .payload_valid = &protocol::record_payload_is_valid<protocol::GeoSource, &protocol::geo::validate_geo_source_chunk>,
     .lightening = {.when = database::Lightened::kOnReceipt,
                    .bytes = &database::geo_source_bytes,
                    .tidy_due = &database::received_chunks_waiting,
                    .tidy = &database::collect_received_chunks},
     .repairs = kSourceRepairs,
     .repair_hint = &source_repair_hint,
     .project_purge = kSourcePurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::geo
