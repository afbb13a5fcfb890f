// The planning event kind.

#include "commands/planning/kinds.hpp"

#include "commands/planning/planning.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/planning/rules.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::planning {
namespace {

// A payload holding another type is refused before anything is written. The time handed on is
// state.accepted_at, and the clock argument stays unused.
Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* event = state.payload.get_if<protocol::PlanningEvent>();
  if (!event) return fail(database::sync_invalid_error());
  return apply_remote_planning_event(conn, state.entity_id.to_string(), state.project_id.to_string(), *event,
                                     state.accepted_at);
}

// Both statements take the project as ?1. The second clears the users' seen marks, which live
// outside the table named in the row below.
constexpr database::Sql kPurge[] = {
    "DELETE FROM planning_events WHERE project_id=?1",
    "DELETE FROM planning_seen WHERE project_id=?1",
};

// payload_valid is bound to validate_planning_event, the same rule planning_error_message runs to
// word a refusal.
const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kPlanningEvent,
     .table = "planning_events",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::PlanningEvent, &protocol::validate_planning_event>,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::planning
