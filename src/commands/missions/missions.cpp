// The mission commands: listing, the manager's save, the agent's transmission, discarding a refused
// creation and dismissing a refusal.

#include "commands/missions/missions.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"

namespace qv::commands::missions {
namespace {

using database::Connection;
using guards::ProjectRole;
namespace pm = protocol::mission;

bool is_manager(ProjectRole role) { return role != ProjectRole::Agent; }

std::optional<std::string> sync_error_text(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  return std::string(pm::mission_error_message(*code));
}

std::string display_name(const SessionUser& user) {
  std::string name(text::trim_white_space(user.first_name));
  name += ' ';
  name += text::trim_white_space(user.last_name);
  return std::string(text::trim_white_space(name));
}

}  // namespace

Result<std::vector<pm::MissionNotice>> mission_notices(Connection& conn,
                                                      const std::map<std::string, Mission, std::less<>>& snapshot,
                                                      const SessionUser& user, ProcessState& process) {
  const std::string actor = TRY(database::bound_account_id(conn, user.id));
  std::vector<pm::MissionNotice> out;
  for (const StoredProjectMission& stored : TRY(load_all_missions(conn))) {
    auto role = guards::project_role(conn, stored.project_id, user, process);
    const bool manager = role && is_manager(*role);
    auto previous = snapshot.find(stored.id);
    auto notices = pm::mission_notice_texts(previous == snapshot.end() ? nullptr : &previous->second, stored.mission,
                                            actor, manager);
    for (auto& n : notices) out.push_back(std::move(n));
  }
  return out;
}

void show_mission_notices(platform::DesktopNotifier& notifier, const std::vector<pm::MissionNotice>& notices) {
  if (notices.size() < 4) {
    for (const auto& [title, body] : notices) notifier.notify(title, body);
    return;
  }
  notifier.notify("Missions", std::to_string(notices.size()) + " nouveautés dans vos missions.");
}

Result<std::string> mission_purge_check(Connection& conn, const SessionUser& user, std::string_view mission_id,
                                        ProcessState& process) {
  auto row = TRY((conn.query_optional<std::string, std::string>(
      "SELECT project_id,payload FROM missions WHERE id=?1", mission_id)));
  if (!row) return fail(AppError::validation(kNotFoundMessage));
  auto& [project_id, payload] = *row;
  // The role comes before the payload: an agent is refused even on an unreadable mission.
  if (!is_manager(TRY(guards::project_role(conn, project_id, user, process))))
    return fail(AppError::forbidden(std::string(guards::kVtManagerOnlyMessage)));
  const Mission mission = TRY(mission_from_payload(payload));
  if (!pm::mission_cancelled(mission)) return fail(AppError::validation(kOnlyCancelledPurgeMessage));
  if (!TRY(database::has_sync_base(conn, protocol::EntityKind::kMission, mission_id)))
    return fail(AppError::validation(kCancelNotSyncedMessage));
  if (TRY(has_pending_outbox_op(conn, "mission", mission_id))) return fail(AppError::validation(kCancelNotSyncedMessage));
  return std::move(project_id);
}

Result<MissionList> mission_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  MissionList out;
  out.manager = is_manager(scope.role());
  out.me = TRY(scope.actor());
  const std::optional<std::string> device = TRY(bound_device_id(conn));
  // The entities with an operation waiting, asked once for the whole listing.
  const auto unsent_missions =
      TRY(database::entities_with_waiting_operations(conn, protocol::EntityKind::kMission, project_id));
  const auto unsent_entries =
      TRY(database::entities_with_waiting_operations(conn, protocol::EntityKind::kMissionSaisie, project_id));
  std::set<std::string, std::less<>> visible;
  // Whoever it is entrusted to, a mission that does not read is named: it cannot say.
  database::UnreadableRows unreadable("missions", project_id);
  for (StoredMission& stored : TRY(load_project_missions(conn, project_id, &unreadable))) {
    if (!out.manager && stored.mission.assignee != out.me) continue;
    visible.insert(stored.id);
    MissionItem item;
    if (stored.mission.assignee == out.me) {
      const auto holder = claim_holder(TRY(load_mission_saisies(conn, stored.id, out.me, true)));
      item.held_elsewhere = holder && (!device || *device != holder->device);
    }
    item.active = pm::mission_is_active(stored.mission);
    item.sync_error = sync_error_text(stored.sync_error);
    item.unsent = unsent_missions.contains(stored.id);
    item.id = std::move(stored.id);
    item.mission = std::move(stored.mission);
    out.missions.push_back(std::move(item));
  }
  TRY(conn.query("SELECT id,mission_id,payload,late,sync_error FROM mission_saisies WHERE project_id=?1", project_id,
                 [&](database::Row& row) -> Status {
                   const std::string mission_id = TRY(row.get<std::string>(1));
                   // Entries of hidden missions are not even read.
                   if (!visible.contains(mission_id)) return {};
                   SaisieItem item;
                   item.id = TRY(row.get<std::string>(0));
                   auto saisie = mission_saisie_from_payload(database::stored_text(row, 2).value_or(std::string()));
                   if (!saisie) {
                     unreadable.add(item.id, saisie.error());
                     return {};
                   }
                   item.saisie = std::move(*saisie);
                   item.late = TRY(row.get<std::int64_t>(3)) != 0;
                   item.digest = pm::saisie_content_digest(item.saisie);
                   item.sync_error = sync_error_text(TRY(row.get<std::optional<std::string>>(4)));
                   out.saisies.push_back(std::move(item));
                   return {};
                 }));
  for (SaisieItem& item : out.saisies) item.unsent = unsent_entries.contains(item.id);
  out.unreadable = unreadable.take();
  out.bound = TRY(database::profile_is_bound(conn));
  return out;
}

Result<SavedMission> mission_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                  nlohmann::json mission) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const ProjectRole role = scope.role();
  if (!TRY(database::profile_is_bound(conn))) return fail(AppError::validation(kUnboundMessage));
  const std::string actor = TRY(scope.actor());
  const std::string actor_name = display_name(user);
  auto read = qv::json::from_value<Mission>(std::move(mission));
  if (!read) return fail(AppError::validation(kInvalidMessage));
  Mission next = std::move(*read);
  const std::string now = time::format_rfc3339(clock.wall());

  auto tx = TRY(conn.transaction());
  const std::vector<StoredMission> missions = TRY(load_project_missions(conn, project_id));
  const StoredMission* previous = nullptr;
  if (id) {
    previous = find_stored_mission(missions, *id);
    if (!previous) return fail(AppError::validation(kNotFoundMessage));
    next.number = previous->mission.number;
    next.created_by = previous->mission.created_by;
    next.created_by_name = previous->mission.created_by_name;
    next.created_at = previous->mission.created_at;
  } else {
    std::uint32_t highest = 0;
    for (const StoredMission& m : missions) highest = std::max(highest, m.mission.number);
    // A project at the top of the range gets 0, which the rules refuse.
    next.number = highest + 1;
    next.created_by = actor;
    next.created_by_name = actor_name;
    next.created_at = now;
  }
  next.updated_at = now;
  if (auto code = pm::authorize_mission_change(next, previous ? &previous->mission : nullptr, actor,
                                               is_manager(role)))
    return fail(mission_error(*code));
  const std::string mission_id = id ? *id : new_id();
  for (const StoredMission& other : missions) {
    if (other.id == mission_id || other.sync_error) continue;
    if (fiche_entrusted_elsewhere(other.mission, next))
      return fail(AppError::forbidden("Une de ces fiches est déjà confiée à " + other.mission.assignee_name + "."));
  }
  TRY(conn.execute(
      "INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,?4) ON CONFLICT(id) DO "
      "UPDATE SET payload=excluded.payload,sync_error=NULL,updated_at=excluded.updated_at",
      mission_id, project_id, pm::mission_to_json(next), now));
  TRY(database::enqueue_entity_operation(conn, project_id, mission_id, protocol::Payload{next}, std::nullopt, std::nullopt, clock));
  TRY(database::insert_audit_event(conn, user.id, "mission.save", "mission", mission_id, clock));
  TRY(tx.commit());
  return SavedMission{mission_id, std::move(next)};
}

Result<SavedMission> mission_transmit(AppState& state, std::string project_id, std::string id, std::string motif) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const ProjectRole role = scope.role();
  const std::string actor = TRY(scope.actor());

  auto tx = TRY(conn.transaction());
  const auto payload = TRY(load_mission_payload(conn, project_id, id));
  if (!payload) return fail(AppError::validation(kNotFoundMessage));
  const Mission stored = TRY(mission_from_payload(*payload));
  const auto mission_uuid = qv::json::Uuid::parse(id);
  if (!mission_uuid) return fail(AppError::validation(kInvalidIdMessage));
  pm::Transmission transmission;
  for (const pm::Target* target : open_targets(stored)) {
    const std::string entry_id = pm::saisie_id(*mission_uuid, *target).to_string();
    const auto entry = TRY(load_saisie_payload(conn, entry_id));
    if (!entry) continue;
    const MissionSaisie saisie = TRY(mission_saisie_from_payload(*entry));
    transmission.saisies.push_back(pm::SaisieRef{*qv::json::Uuid::parse(entry_id), pm::saisie_content_digest(saisie)});
  }
  const std::string now = time::format_rfc3339(clock.wall());
  transmission.at = now;
  transmission.motif = std::string(text::trim_white_space(motif));
  Mission next = stored;
  next.state = pm::kStateTransmise;
  next.transmission = std::move(transmission);
  next.updated_at = now;
  if (auto code = pm::authorize_mission_change(next, &stored, actor, is_manager(role))) return fail(mission_error(*code));
  TRY(conn.execute("UPDATE missions SET payload=?1,sync_error=NULL,updated_at=?2 WHERE id=?3", pm::mission_to_json(next),
                   now, id));
  TRY(database::enqueue_entity_operation(conn, project_id, id, protocol::Payload{next}, std::nullopt, std::nullopt, clock));
  TRY(database::insert_audit_event(conn, user.id, "mission.transmit", "mission", id, clock));
  TRY(tx.commit());
  return SavedMission{id, std::move(next)};
}

// Neither the discard nor the dismissal refuses the reader role: they only tidy what the platform refused.
Status mission_discard(AppState& state, std::string project_id, std::string id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  TRY(scope.require_manager());
  if (TRY(database::has_sync_base(conn, protocol::EntityKind::kMission, id)))
    return fail(AppError::validation(kOnServerMessage));
  TRY(conn.execute("DELETE FROM missions WHERE id=?1 AND project_id=?2 AND sync_error IS NOT NULL", id, project_id));
  return {};
}

Status mission_acknowledge(AppState& state, std::string project_id, std::string id) {
  // Even a dismissal changes a row of the project: a project out of reach stays untouched.
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  TRY(scope.conn().execute("UPDATE missions SET sync_error=NULL WHERE id=?1 AND project_id=?2", id, project_id));
  return {};
}

namespace {

Status drop_unused_photos(Connection& conn, const MissionSaisie& previous, const MissionSaisie& next,
                          std::string_view cahier_id) {
  std::set<std::string, std::less<>> kept;
  for (const auto& reserve : next.reserves)
    for (const auto& photo : reserve.photos) kept.insert(photo.id);
  for (const auto& reserve : previous.reserves)
    for (const auto& photo : reserve.photos) {
      if (kept.contains(photo.id)) continue;
      // A photo the VT book itself names stays: the book's reserve still shows it and its upload must go on.
      if (TRY(cahier_vt::cahier_vt_reserves_name_photo(conn, cahier_id, photo.id))) continue;
      TRY(cahier_vt::delete_cahier_vt_photo_row(conn, photo.id));
      TRY(database::supersede_operations(conn, protocol::EntityKind::kCahierVtPhoto, photo.id,
                                         database::Superseded::kWaiting));
    }
  return {};
}

}  // namespace

Result<SavedSaisie> mission_saisie_save(AppState& state, std::string project_id, std::string mission_id,
                                        std::string cahier_id, std::optional<std::string> installation,
                                        nlohmann::json fiche, nlohmann::json reserves, std::optional<bool> takeover) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const std::string actor = TRY(scope.actor());
  auto read_fiche = qv::json::from_value<protocol::cahier_vt::Fiche>(std::move(fiche));
  if (!read_fiche) return fail(AppError::validation(kInvalidFicheMessage));
  if (!reserves.is_array()) return fail(AppError::validation(kInvalidReservesMessage));
  auto read_reserves = qv::json::from_value<std::vector<protocol::cahier_vt::Reserve>>(std::move(reserves));
  if (!read_reserves) return fail(AppError::validation(kInvalidReservesMessage));

  auto tx = TRY(conn.transaction());
  const auto payload = TRY(load_mission_payload(conn, project_id, mission_id));
  if (!payload) return fail(AppError::validation(kNotFoundMessage));
  const Mission mission = TRY(mission_from_payload(*payload));
  const std::string now = time::format_rfc3339(clock.wall());
  const std::optional<std::string> device = TRY(bound_device_id(conn));
  const auto holder = claim_holder(TRY(load_mission_saisies(conn, mission_id, actor)));
  std::uint32_t claim = 0;
  if (holder) {
    if (device && *device == holder->device)
      claim = holder->claim;
    else if (takeover.value_or(false) && device)
      claim = holder->claim + 1;
    else
      return fail(mission_error(pm::kMissionOtherDevice));
  }
  const auto mission_uuid = qv::json::Uuid::parse(mission_id);
  if (!mission_uuid) return fail(AppError::validation(kInvalidIdMessage));
  const auto cahier_uuid = qv::json::Uuid::parse(cahier_id);
  if (!cahier_uuid) return fail(AppError::validation(kInvalidIdMessage));

  MissionSaisie entry;
  entry.mission_id = *mission_uuid;
  entry.cahier_id = *cahier_uuid;
  entry.installation = std::move(installation);
  entry.author = actor;
  entry.author_name = display_name(user);
  entry.fiche = std::move(*read_fiche);
  entry.reserves = std::move(*read_reserves);
  entry.updated_at = now;
  entry.device = device;
  entry.claim = claim;
  const qv::json::Uuid entry_uuid = pm::saisie_id(entry.mission_id, pm::saisie_target(entry));
  const std::string entry_id = entry_uuid.to_string();
  std::optional<MissionSaisie> previous;
  if (auto stored = TRY(load_saisie_payload(conn, entry_id))) previous = TRY(mission_saisie_from_payload(*stored));
  const auto verdict =
      pm::authorize_mission_saisie(entry, previous ? &*previous : nullptr, mission, entry_uuid, actor);
  if (verdict.code == pm::kSaisieInvalid) return fail(AppError::validation(kInvalidSaisieMessage));
  if (verdict.code) return fail(mission_error(*verdict.code));
  if (verdict.late) return fail(AppError::forbidden(kLateSaisieMessage));
  if (previous) TRY(drop_unused_photos(conn, *previous, entry, entry.cahier_id.to_string()));
  TRY(conn.execute(
      "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,0,NULL,?6) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,sync_error=NULL,"
      "updated_at=excluded.updated_at",
      entry_id, project_id, mission_id, cahier_id, pm::mission_saisie_to_json(entry), now));
  // The entry's refused operations give way to the new one, which never depends on them, bound or not (the
  // queueing itself does nothing without a binding): a profile unbound since keeps no refused work of an
  // entry saved anew.
  TRY(database::supersede_operations(conn, protocol::EntityKind::kMissionSaisie, entry_id,
                                     database::Superseded::kRejected));
  TRY(database::enqueue_entity_operation(conn, project_id, entry_id, protocol::Payload{entry}, std::nullopt,
                                         std::nullopt, clock));
  TRY(tx.commit());
  std::string digest = pm::saisie_content_digest(entry);
  return SavedSaisie{entry_id, std::move(entry), std::move(digest)};
}

}  // namespace qv::commands::missions
