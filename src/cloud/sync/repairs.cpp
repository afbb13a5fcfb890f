#include "cloud/sync/repairs.hpp"

#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
#include "database/sync/abandoned_starts.hpp"
#include "database/sync/act_file_repairs.hpp"
#include "database/sync/file_repairs.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;

}  // namespace

Status auto_resolve_identical_conflicts(Connection& tx, const Clock& clock) {
  const nlohmann::json listed = TRY(list_unresolved_conflicts(tx, clock));
  std::set<std::pair<std::string, std::string>> seen;
  for (const nlohmann::json& item : listed) {
    auto local = protocol::operation_from_value(nlohmann::json(item.value("local", nlohmann::json())));
    if (!local) return fail(database::sync_invalid_error());
    // Only the first conflict of each entity and kind is looked at, whatever becomes of it.
    if (!seen.emplace(local->entity_id.to_string(), std::string(protocol::entity_kind_name(local->payload.kind())))
             .second)
      continue;
    const auto remote_value = item.find("remote");
    if (remote_value == item.end() || remote_value->is_null()) continue;
    auto remote = protocol::state_from_value(nlohmann::json(*remote_value));
    if (!remote) return fail(database::sync_invalid_error());
    if (!TRY(payloads_identical(local->payload, remote->payload))) continue;
    const auto id = item.find("operationId");
    if (id == item.end() || !id->is_string()) return fail(database::sync_invalid_error());
    TRY(resolve_sync_conflict(tx, id->get<std::string>(), "identical", remote->revision, clock));
  }
  return {};
}

Result<std::int64_t> drop_abandoned_cahier_starts(Connection& tx, const Clock& clock) {
  return database::drop_abandoned_starts(tx, database::UnreadableRows::kRefuse, clock);
}

Result<std::int64_t> supersede_orphaned_act_dependents(Connection& tx, const Clock& clock) {
  return database::supersede_orphaned_act_dependents(tx, clock);
}

Status repair_purged_geo_sources(Connection& tx, const Clock& clock) {
  return database::repair_purged_geo_sources(tx, clock);
}

Status repair_project_documents(Connection& tx, const Clock& clock) {
  return database::repair_project_documents(tx, clock);
}

Status repair_incomplete_document_sources(Connection& tx, const Clock& clock) {
  return database::repair_incomplete_document_sources(tx, clock);
}

Status run_outbox_repairs(Connection& tx, const Clock& clock) {
  TRY(sync::auto_resolve_identical_conflicts(tx, clock));
  TRY(sync::drop_abandoned_cahier_starts(tx, clock));
  TRY(sync::supersede_orphaned_act_dependents(tx, clock));
  TRY(sync::repair_purged_geo_sources(tx, clock));
  TRY(sync::repair_project_documents(tx, clock));
  TRY(sync::repair_incomplete_document_sources(tx, clock));
  for (protocol::EntityKind kind : kBackfillOrder) {
    const database::ReplicatedKind* row = database::replicated_kind(kind);
    if (!row || !row->backfill) return fail(AppError::validation(kUnavailableMessage));
    TRY(row->backfill(tx, clock));
  }
  return {};
}

}  // namespace qv::cloud::sync
