#include "cloud/sync/repairs.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/sync/engine.hpp"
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

Status run_outbox_repairs(Connection& tx, const Clock& clock) {
  TRY(sync::auto_resolve_identical_conflicts(tx, clock));
  // The installation checked that the steps make one series, each step once.
  std::vector<const database::Repair*> series;
  for (const database::ReplicatedKind& row : database::replicated_kinds())
    for (const database::Repair& repair : row.repairs) series.push_back(&repair);
  std::sort(series.begin(), series.end(), [](const auto* a, const auto* b) { return a->step < b->step; });
  for (const database::Repair* repair : series) TRY(repair->run(tx, clock));
  return {};
}

}  // namespace qv::cloud::sync
