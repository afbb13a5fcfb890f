#pragma once
// `PlanningEvent`: one dated entry of a project's planning, with the agents assigned to it, replicated as
// the data of the kind `planning_event` and stored as its compact text in `planning_events.payload`.
// The record holds neither its identifier nor its project: the row or the envelope does.
//
// Written in declared order; `baseId`, `posteId` and `cahierId` are left out when absent, `assignees` and
// `faIds` when empty; every other key is always written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol {

struct Assignee {
  std::string account;
  std::string name;
  bool operator==(const Assignee&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Assignee", field("account", &Assignee::account), field("name", &Assignee::name));
  }
};

struct PlanningEvent {
  std::string kind;
  std::string title;
  std::string start;
  std::string end;
  bool all_day = false;
  std::optional<std::string> base_id;
  std::optional<std::string> poste_id;
  std::string location;
  std::vector<Assignee> assignees;
  std::optional<std::string> cahier_id;
  std::vector<std::string> fa_ids;
  std::string notes;
  std::string equipment;
  std::string authorization;
  std::string contact;
  bool cancelled = false;
  std::string cancel_reason;
  bool deleted = false;
  std::string created_by;
  std::string created_at;
  std::string updated_by;
  std::string updated_at;

  bool operator==(const PlanningEvent&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kAbsentLeftOut = kDefault | kOmitDefault;
    return record("PlanningEvent", field("kind", &PlanningEvent::kind), field("title", &PlanningEvent::title),
                  field("start", &PlanningEvent::start), field("end", &PlanningEvent::end),
                  field("allDay", &PlanningEvent::all_day, kDefault),
                  field("baseId", &PlanningEvent::base_id, kAbsentLeftOut),
                  field("posteId", &PlanningEvent::poste_id, kAbsentLeftOut),
                  field("location", &PlanningEvent::location, kDefault),
                  field("assignees", &PlanningEvent::assignees, kAbsentLeftOut),
                  field("cahierId", &PlanningEvent::cahier_id, kAbsentLeftOut),
                  field("faIds", &PlanningEvent::fa_ids, kAbsentLeftOut),
                  field("notes", &PlanningEvent::notes, kDefault),
                  field("equipment", &PlanningEvent::equipment, kDefault),
                  field("authorization", &PlanningEvent::authorization, kDefault),
                  field("contact", &PlanningEvent::contact, kDefault),
                  field("cancelled", &PlanningEvent::cancelled, kDefault),
                  field("cancelReason", &PlanningEvent::cancel_reason, kDefault),
                  field("deleted", &PlanningEvent::deleted, kDefault),
                  field("createdBy", &PlanningEvent::created_by), field("createdAt", &PlanningEvent::created_at),
                  field("updatedBy", &PlanningEvent::updated_by, kDefault),
                  field("updatedAt", &PlanningEvent::updated_at, kDefault));
  }
};

// One JSON text holding the event (object or array form), only white space around it.
qv::json::ReadResult<PlanningEvent> planning_event_from_json(std::string_view text);
qv::json::ReadResult<Assignee> assignee_from_json(std::string_view text);
// The compact text, keys in declared order: the stored and replicated form.
std::string planning_event_to_json(const PlanningEvent& event);
// The same object as a generic value (keys in ascending byte order): the form of the commands' answers.
nlohmann::json planning_event_to_value(const PlanningEvent& event);

}  // namespace qv::protocol

// Compiled once, in event.cpp.
QV_JSON_COMPILED_APART(qv::protocol::PlanningEvent)
