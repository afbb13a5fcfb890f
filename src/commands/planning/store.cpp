// The reads shared by the planning commands. They run on the caller's connection and take no lock.

#include <utility>

#include "commands/planning/planning.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::planning {

using database::Connection;

// Reads planning events and their queue states from the local database, and writes events received
// from the platform. The statuses come from the shared outbox helpers, asked for the planning
// event kind. The received event goes in through a single upsert, whose revision is counted by the
// database itself.
Result<std::optional<std::string>> planning_last_outbox_status(Connection& conn, std::string_view event_id) {
  return database::latest_operation_status(conn, protocol::EntityKind::kPlanningEvent, event_id);
}

// One pass over the outbox in queue order: the last status met for an event is its newest.
Result<std::unordered_map<std::string, std::string>> planning_outbox_statuses(Connection& conn,
                                                                              std::string_view project_id) {
  const auto ids = TRY(conn.query_all<std::string>("SELECT id FROM planning_events WHERE project_id=?1", project_id));
  return database::latest_operation_statuses(conn, protocol::EntityKind::kPlanningEvent, std::span<const std::string>(ids));
}

Result<protocol::PlanningEvent> read_stored_planning_event(std::string_view payload) {
  auto event = protocol::planning_event_from_json(payload);
  if (!event) return fail(AppError::validation(kUnreadableStoredMessage));
  return std::move(*event);
}

std::optional<std::string> planning_event_id_for_mission(std::string_view mission_id) {
  auto uuid = qv::json::Uuid::parse(mission_id);
  if (!uuid) return std::nullopt;
  std::string id = uuid->to_string();
  // The canonical text is grouped 8-4-4-4-12, so index 14 is the first digit of the third group:
  // "…-1234-4abc-…" becomes "…-1234-8abc-…". The result depends on the mission alone, so planning
  // the same mission twice meets the same row.
  id[14] = '8';
  return id;
}

Status apply_remote_planning_event(Connection& conn, std::string_view event_id, std::string_view project_id,
                                   const protocol::PlanningEvent& event, std::string_view updated_at) {
  // A row stored at revision 4 becomes revision 5. On a conflict project_id is not rewritten: the
  // event stays in the project it was first stored under.
  TRY(conn.execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
                   "CONFLICT(id) DO UPDATE SET revision=planning_events.revision+1,payload=excluded.payload,"
                   "updated_at=excluded.updated_at",
                   event_id, project_id, protocol::planning_event_to_json(event), updated_at));
  return {};
}

}  // namespace qv::commands::planning
