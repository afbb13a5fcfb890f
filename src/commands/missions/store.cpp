// Stored missions and entries: the payload conversions, the reads the commands and the VT-book commands
// share, the outbox checks and the selection rules over loaded records.

#include <algorithm>

#include "commands/missions/missions.hpp"
#include "domain/json/uuid.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/outbox.hpp"

namespace qv::commands::missions {

using database::Connection;
using protocol::mission::Target;

AppError mission_error(std::string_view code) {
  return AppError::forbidden(std::string(protocol::mission::mission_error_message(code)));
}

// The parser's own failure is replaced by one validation error, so callers see the same French
// sentence whatever is wrong with the text.
Result<Mission> mission_from_payload(std::string_view text) {
  auto m = protocol::mission::mission_from_json(text);
  if (!m) return fail(AppError::validation(kUnreadableMessage));
  return std::move(*m);
}

Result<MissionSaisie> mission_saisie_from_payload(std::string_view text) {
  auto s = protocol::mission::mission_saisie_from_json(text);
  if (!s) return fail(AppError::validation(kUnreadableMessage));
  return std::move(*s);
}

// The project is part of the condition: the id of a mission held by another project reads as
// absent, just like an unknown id.
Result<std::optional<std::string>> load_mission_payload(Connection& conn, std::string_view project_id,
                                                        std::string_view mission_id) {
  return TRY(conn.query_optional<std::string>("SELECT payload FROM missions WHERE id=?1 AND project_id=?2",
                                              mission_id, project_id));
}

// Looks up by id alone, unlike load_mission_payload, so the entry found may belong to any project
// or mission. A caller that takes the id from a request has to compare these itself.
Result<std::optional<std::string>> load_saisie_payload(Connection& conn, std::string_view saisie_id) {
  return TRY(conn.query_optional<std::string>("SELECT payload FROM mission_saisies WHERE id=?1", saisie_id));
}

Result<std::vector<StoredMission>> load_project_missions(Connection& conn, std::string_view project_id,
                                                         database::UnreadableRows* unreadable) {
  std::vector<StoredMission> out;
  TRY(conn.query("SELECT id,payload,sync_error FROM missions WHERE project_id=?1 ORDER BY updated_at DESC",
                 project_id, [&](database::Row& row) -> Status {
                   StoredMission stored;
                   stored.id = TRY(row.get<std::string>(0));
                   // A payload column that yields no text is handed to the parser as an empty
                   // string, which is not valid JSON. It thus ends as an unreadable mission,
                   // reported under the id read just above.
                   auto mission = mission_from_payload(database::stored_text(row, 1).value_or(std::string()));
                   if (!mission && unreadable) {
                     unreadable->add(stored.id, mission.error());
                     return {};
                   }
                   // Without an `unreadable` collector the parse error leaves here and ends the
                   // query, so a strict caller never receives a partial list.
                   stored.mission = TRY(std::move(mission));
                   stored.sync_error = TRY(row.get<std::optional<std::string>>(2));
                   out.push_back(std::move(stored));
                   return {};
                 }));
  return out;
}

// Loads in the strict mode: an unreadable mission gives an error, since leaving it out would make
// the sheets it entrusts look free to cahier_change_guard.
Result<std::vector<OpenTarget>> project_open_targets(Connection& conn, std::string_view project_id) {
  std::vector<OpenTarget> out;
  for (const StoredMission& stored : TRY(load_project_missions(conn, project_id))) {
    // A mission the server refused entrusts nothing.
    if (stored.sync_error) continue;
    // The pointers refer to the targets inside `stored`. Each is copied into its OpenTarget, so
    // the result does not depend on the loaded missions once the loop ends.
    for (const Target* target : open_targets(stored.mission))
      out.push_back(OpenTarget{*target, stored.mission.assignee_name});
  }
  return out;
}

// One unreadable entry fails the call, so the signed items are never collected from only part of
// the book's entries.
Result<protocol::cahier_vt::MissionSignedItems> mission_saisies_for_cahier(Connection& conn, std::string_view cahier_id) {
  std::vector<MissionSaisie> entries;
  auto payloads = TRY(conn.query_all<std::string>("SELECT payload FROM mission_saisies WHERE cahier_id=?1", cahier_id));
  for (const std::string& text : payloads) entries.push_back(TRY(mission_saisie_from_payload(text)));
  return protocol::mission::collect_mission_signed_items(entries);
}

Result<protocol::cahier_vt::ChangeGuard> cahier_change_guard(Connection& conn, std::string_view project_id,
                                                            std::string_view cahier_id) {
  auto book = qv::json::Uuid::parse(cahier_id);
  // No mission names a book whose id is no UUID.
  if (!book) return protocol::cahier_vt::ChangeGuard{};
  // The targets are read once and moved into the guard, which then holds no reference to the
  // connection. It does not see a mission saved later, so it has to be built in the same
  // transaction as the change it checks.
  std::vector<OpenTarget> open = TRY(project_open_targets(conn, project_id));
  return protocol::cahier_vt::ChangeGuard(
      [book = *book, open = std::move(open)](const protocol::cahier_vt::CahierVt& stored,
                                             const protocol::cahier_vt::CahierVt& next) -> std::optional<std::string> {
        // A code means refusal and is turned into its French sentence; nullopt lets the change
        // through.
        if (auto code = protocol::mission::mission_cahier_guard(book, stored, next, open))
          return std::string(protocol::mission::mission_error_message(*code));
        return std::nullopt;
      });
}

// Hands out plain function pointers, so the book commands can call these readers without depending
// on this module. Designated initialisers must follow the order in which MissionServices declares
// its fields.
cahier_vt::MissionServices cahier_services() {
  return {.change_guard = &cahier_change_guard,
          .signed_items = &mission_saisies_for_cahier,
          .entry_holds_reserve = &mission_entry_holds_reserve};
}

// The author filter runs after parsing, because the author is taken from the record. In strict
// mode an unreadable entry therefore fails the call even if another user wrote it.
Result<std::vector<MissionSaisie>> load_mission_saisies(Connection& conn, std::string_view mission_id,
                                                        std::string_view author, bool readable_only) {
  std::vector<MissionSaisie> all;
  auto payloads =
      TRY(conn.query_all<database::Value>("SELECT payload FROM mission_saisies WHERE mission_id=?1", mission_id));
  for (const database::Value& payload : payloads) {
    auto entry = mission_saisie_from_payload(database::stored_text(payload).value_or(std::string()));
    if (!entry && readable_only) continue;
    all.push_back(TRY(std::move(entry)));
  }
  return entries_by_author(std::move(all), author);
}

// An unknown kind is an error and not false, since false would tell the caller that nothing is
// waiting.
Result<bool> has_pending_outbox_op(Connection& conn, std::string_view kind, std::string_view entity_id) {
  auto known = protocol::entity_kind_from_name(kind);
  if (!known) return fail(database::sync_invalid_error());
  return database::has_waiting_operation(conn, *known, entity_id);
}

Result<std::optional<std::string>> latest_pending_project_operation(Connection& conn, std::string_view project_id) {
  return database::waiting_project_operation(conn, project_id);
}

// A profile with no binding is a normal case, answered with an empty optional; an error means the
// binding could not be read.
Result<std::optional<std::string>> bound_device_id(Connection& conn) {
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return std::optional<std::string>();
  return std::optional<std::string>(std::move(binding->device_id));
}

// The pointer returned refers into `list` and dangles once that vector is destroyed or
// reallocated. It is null when no id matches.
const StoredMission* find_stored_mission(const std::vector<StoredMission>& list, std::string_view id) {
  for (const StoredMission& stored : list)
    if (stored.id == id) return &stored;
  return nullptr;
}

std::vector<const Target*> open_targets(const Mission& mission) {
  std::vector<const Target*> out;
  // Cancelling the mission closes its targets as a whole, whatever state they carry one by one.
  if (protocol::mission::mission_cancelled(mission)) return out;
  for (const Target& t : mission.targets)
    if (protocol::mission::target_is_open(t)) out.push_back(&t);
  return out;
}

// Compares each open target of one mission with those of the other, so two against three takes at
// most six tests. If either mission is cancelled or has nothing open, the answer is false.
bool fiche_entrusted_elsewhere(const Mission& stored, const Mission& saved) {
  const auto theirs = open_targets(stored);
  for (const Target* u : open_targets(saved))
    for (const Target* t : theirs)
      if (protocol::mission::targets_overlap(*t, *u)) return true;
  return false;
}

// The highest claim wins, and an entry without a device takes no part. With claims 1 from A, 3
// from B and 3 from C, in that order, the holder is C; with no device at all there is no holder.
std::optional<ClaimHolder> claim_holder(const std::vector<MissionSaisie>& entries) {
  std::optional<ClaimHolder> holder;
  for (const MissionSaisie& s : entries) {
    if (!s.device) continue;
    // Ties go to the later entry.
    if (!holder || s.claim >= holder->claim) holder = ClaimHolder{*s.device, s.claim};
  }
  return holder;
}

// Takes the list by value, so a caller that is done with it can move it in and the filtering
// reuses the same storage.
std::vector<MissionSaisie> entries_by_author(std::vector<MissionSaisie> entries, std::string_view author) {
  std::erase_if(entries, [&](const MissionSaisie& s) { return s.author != author; });
  return entries;
}

}  // namespace qv::commands::missions
