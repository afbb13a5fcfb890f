/*
 * Forwards the text and value forms of a planning event, and the text form of an assignee, to the
 * generic qv::json functions. The limits of validate_planning_event are not applied here.
 */
#include "protocol/planning/event.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol {

qv::json::ReadResult<PlanningEvent> planning_event_from_json(std::string_view text) {
  return qv::json::from_json<PlanningEvent>(text);
}

qv::json::ReadResult<Assignee> assignee_from_json(std::string_view text) {
  return qv::json::from_json<Assignee>(text);
}

std::string planning_event_to_json(const PlanningEvent& event) { return qv::json::to_json(event); }

nlohmann::json planning_event_to_value(const PlanningEvent& event) { return qv::json::to_value(event); }

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::PlanningEvent)
