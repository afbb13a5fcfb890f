// The mission side of replication: pulled missions and entries, the purge of a mission, and the loaders
// other subsystems read.

#include <set>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/missions/missions.hpp"
#include "database/sql/audit.hpp"
#include "database/sync/outbox.hpp"

namespace qv::commands::missions {

using database::Connection;
namespace pm = protocol::mission;

// The kind is resolved against the protocol's own list, so an unknown name fails with the sync
// error instead of reporting success while its operations stay queued.
Status supersede_open_operations(Connection& conn, std::string_view kind, std::string_view entity_id) {
  auto known = protocol::entity_kind_from_name(kind);
  if (!known) return fail(database::sync_invalid_error());
  return database::supersede_operations(conn, *known, entity_id, database::Superseded::kWaiting);
}

// The record is validated before anything is written. On an id already stored, only the payload,
// the error and the date change: the row keeps the project it was first inserted under. Clearing
// sync_error matters to project_open_targets, which skips a mission that carries one.
Status apply_remote_mission(Connection& conn, std::string_view entity_id, std::string_view project_id,
                            std::string_view accepted_at, const Mission& mission) {
  if (!pm::validate_mission(mission)) return fail(AppError::validation(kReceivedMissionInvalidMessage));
  TRY(conn.execute(
      "INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,?4) ON CONFLICT(id) DO "
      "UPDATE SET payload=excluded.payload,sync_error=NULL,updated_at=excluded.updated_at",
      entity_id, project_id, pm::mission_to_json(mission), accepted_at));
  return {};
}

// Replaces an entry and drops the photo rows the new version no longer needs. The stored payload
// has to be read before the upsert, because afterwards the ids of the abandoned photos would be
// lost.
Status apply_remote_mission_saisie(Connection& conn, std::string_view entity_id, std::string_view project_id,
                                   std::string_view accepted_at, const MissionSaisie& saisie) {
  if (!pm::validate_mission_saisie(saisie)) return fail(AppError::validation(kReceivedSaisieInvalidMessage));
  if (auto stored = TRY(load_saisie_payload(conn, entity_id))) {
    // A stored entry that does not read stops the whole application here, before its payload is
    // overwritten.
    const MissionSaisie previous = TRY(mission_saisie_from_payload(*stored));
    // Photo ids are gathered across the reserves of the incoming entry, so a photo moved from one
    // reserve to another is kept. With p1 and p2 stored and p2 and p3 received, only p1 is a
    // candidate for deletion.
    std::set<std::string, std::less<>> kept;
    for (const auto& reserve : saisie.reserves)
      for (const auto& photo : reserve.photos) kept.insert(photo.id);
    const std::string book = saisie.cahier_id.to_string();
    for (const auto& reserve : previous.reserves)
      for (const auto& photo : reserve.photos) {
        if (kept.contains(photo.id)) continue;
        // The book's own payload may refer to the same photo; its row then has to outlive the
        // entry's reference.
        if (TRY(cahier_vt::cahier_vt_payload_holds(conn, book, photo.id))) continue;
        TRY(cahier_vt::delete_cahier_vt_photo_row(conn, photo.id));
      }
  }
  TRY(conn.execute(
      "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,NULL,?7) ON CONFLICT(id) DO UPDATE SET payload=excluded.payload,late=excluded.late,"
      "sync_error=NULL,updated_at=excluded.updated_at",
      entity_id, project_id, saisie.mission_id.to_string(), saisie.cahier_id.to_string(),
      pm::mission_saisie_to_json(saisie), static_cast<std::int64_t>(saisie.late ? 1 : 0), accepted_at));
  return {};
}

// The photos come first, because their ids are found only in the entries' payloads. The rows go
// last, once the operations and sync bases that are looked up by their ids have been dealt with.
Status apply_mission_purge(Connection& conn, std::string_view mission_id, const Clock& clock) {
  auto rows = TRY((conn.query_all<std::string, std::string>(
      "SELECT cahier_id,payload FROM mission_saisies WHERE mission_id=?1", mission_id)));
  for (const auto& [cahier_id, payload] : rows) {
    // Parsed directly rather than through mission_saisie_from_payload with TRY, so that one
    // corrupt entry cannot block the purge of its mission.
    auto saisie = pm::mission_saisie_from_json(payload);
    if (!saisie) continue;  // its photos are left alone
    // A book with no stored payload gives an empty text, in which no photo id is found, so the
    // entry's photos are purged.
    const std::string book_text = TRY(cahier_vt::stored_cahier_vt_payload(conn, cahier_id)).value_or(std::string());
    for (const auto& reserve : saisie->reserves)
      for (const auto& photo : reserve.photos) {
        // A plain text search needs no parsing, so it also works on a book whose payload does not
        // read. A match anywhere in the text keeps the photo.
        if (book_text.find(photo.id) != std::string::npos) continue;
        TRY(supersede_open_operations(conn, "cahier_vt_photo", photo.id));
        TRY(cahier_vt::purge_cahier_vt_photo(conn, photo.id, clock));
      }
  }
  // Read apart from the payload loop, so the entries skipped there as unreadable still lose their
  // operations and bases.
  const auto entries = TRY(conn.query_all<std::string>("SELECT id FROM mission_saisies WHERE mission_id=?1", mission_id));
  TRY(supersede_open_operations(conn, "mission", mission_id));
  for (const std::string& entry : entries) {
    TRY(supersede_open_operations(conn, "mission_saisie", entry));
    TRY(database::delete_sync_base(conn, protocol::EntityKind::kMissionSaisie, entry));
  }
  TRY(database::delete_sync_base(conn, protocol::EntityKind::kMission, mission_id));
  TRY(conn.execute("DELETE FROM mission_saisies WHERE mission_id=?1", mission_id));
  TRY(conn.execute("DELETE FROM missions WHERE id=?1", mission_id));
  TRY(database::insert_audit_event(conn, std::nullopt, "mission.purged", "mission", mission_id, clock));
  return {};
}

// One unreadable payload fails the whole load, and the rows come in no guaranteed order.
Result<std::vector<StoredProjectMission>> load_all_missions(Connection& conn) {
  std::vector<StoredProjectMission> out;
  TRY(conn.query("SELECT id,project_id,payload FROM missions", [&](database::Row& row) -> Status {
    StoredProjectMission m;
    m.id = TRY(row.get<std::string>(0));
    m.project_id = TRY(row.get<std::string>(1));
    m.mission = TRY(mission_from_payload(TRY(row.get<std::string>(2))));
    out.push_back(std::move(m));
    return {};
  }));
  return out;
}

Result<bool> mission_entry_holds_reserve(Connection& conn, std::string_view cahier_id, std::string_view author,
                                       std::string_view reserve_id) {
  auto payloads = TRY(conn.query_all<std::string>("SELECT payload FROM mission_saisies WHERE cahier_id=?1", cahier_id));
  for (const std::string& text : payloads) {
    // The author is known only from the payload, so an entry is parsed before it can be skipped.
    // An unreadable entry of another author on this book therefore gives an error, not false,
    // unless a match was found first.
    const MissionSaisie s = TRY(mission_saisie_from_payload(text));
    if (s.author != author) continue;
    for (const auto& reserve : s.reserves)
      if (reserve.id == reserve_id) return true;
  }
  return false;
}

}  // namespace qv::commands::missions
