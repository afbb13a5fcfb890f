// The maintenance kinds: sheets (received, purged for good) and the project's maintenance settings.

#include "commands/maintenance/kinds.hpp"

#include "commands/maintenance/maintenance.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "protocol/maintenance.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::maintenance {
namespace {

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock& clock) {
  return apply_remote_maintenance_sheet(conn, state, clock);
}

// A conflicting deletion settles for the deletion; a sheet purged here meanwhile is purged again.
Status receipt_follow_up(database::Connection& conn, const protocol::Operation& operation,
                         const protocol::Receipt& receipt, const Clock& clock) {
  return database::settle_purgeable_receipt(
      conn, operation, receipt,
      [&](std::string_view project, std::string_view entity) { return purge_maintenance_sheet(conn, project, entity, clock); },
      [&](std::string_view entity) { return is_maintenance_sheet_purged(conn, entity); }, clock);
}

// The project's settings as the platform holds them (the settings carry no revision).
Status apply_settings(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* settings = state.payload.get_if<protocol::MaintenanceSettings>();
  if (!settings) return fail(database::sync_invalid_error());
  TRY(conn.execute("INSERT INTO maintenance_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON "
                   "CONFLICT(project_id) DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
                   state.project_id.to_string(), json::to_json(*settings), state.accepted_at));
  return {};
}

// The push pass's backfill of the sheets and settings saved before the workstation was bound.
Status backfill(database::Connection& tx, const Clock& clock) {
  TRY(enqueue_local_maintenance_records(tx, clock));
  return {};
}

constexpr database::Repair kRepairs[] = {{.step = 7, .run = &backfill}};

constexpr database::Sql kSheetPurge[] = {
    "DELETE FROM maintenance_sheet_history WHERE sheet_id IN(SELECT id FROM maintenance_sheets WHERE project_id=?1)",
    "DELETE FROM maintenance_sheets WHERE project_id=?1",
    "DELETE FROM maintenance_sheet_purges WHERE project_id=?1",
};
constexpr database::Sql kSettingsPurge[] = {
    "DELETE FROM maintenance_settings WHERE project_id=?1",
};

// A purged sheet's operations leave the outbox once the platform has answered them.
constexpr std::string_view kErasable[] = {
    "op.status NOT IN ('pending','blocked') AND EXISTS (SELECT 1 FROM maintenance_sheet_purges WHERE id = "
    "op.entity_id)",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kFicheMaintenance,
     .table = "maintenance_sheets",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::FicheMaintenance, &protocol::fiche_maintenance_is_valid>,
     .follows_project = true,
     .receipt_follow_up = &receipt_follow_up,
     .pulled_deletion = database::PulledDeletion::kPurge,
     .purge_entity = &purge_maintenance_sheet,
     .purged = &is_maintenance_sheet_purged,
     .erasable = kErasable,
     .repairs = kRepairs,
     .project_purge = kSheetPurge},
    {.kind = protocol::EntityKind::kMaintenanceSettings,
     .table = "maintenance_settings",
     .apply_received = &apply_settings,
     .payload_valid = &protocol::record_payload_is_valid<protocol::MaintenanceSettings, &protocol::validate_maintenance_settings>,
     .follows_project = true,
     .project_purge = kSettingsPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::maintenance
