// The operations shared by the maintenance commands and offered to the business sync engine. They run on
// the caller's connection, inside the caller's transaction when they write, and take no lock.

#include <string>
#include <tuple>

#include "database/sql/profile_binding.hpp"
#include "database/sync/backfill.hpp"
#include "database/sync/outbox.hpp"
#include "commands/document_store/document_store.hpp"
#include "commands/maintenance/maintenance.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::commands::maintenance {
namespace {

using database::Connection;

constexpr std::string_view kUpsertReceivedSql =
    "INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
    "VALUES(?1,?2,?3,?4,?5,1,?6,?7) ON CONFLICT(id) DO UPDATE SET repere=excluded.repere,"
    "revision=maintenance_sheets.revision+1,payload=excluded.payload,updated_at=excluded.updated_at";

std::string now_text(const Clock& clock) { return time::format_rfc3339(clock.wall()); }

}  // namespace

Result<nlohmann::json> parse_stored_sheet(std::string_view text) {
  return document_store::parse_payload(text, kUnreadableStoredMessage);
}

Result<nlohmann::json> load_maintenance_settings(Connection& conn, std::string_view project_id) {
  auto payload =
      TRY(conn.query_optional<std::string>("SELECT payload FROM maintenance_settings WHERE project_id=?1", project_id));
  if (payload) {
    if (auto value = qv::json::parse(*payload)) return std::move(*value);
  }
  return nlohmann::json{{"logoHash", nullptr}};
}

Status enqueue_maintenance_sheet_operation(Connection& tx, std::string_view project_id, std::string_view sheet_id,
                                           const protocol::FicheMaintenance& fiche, const Clock& clock) {
  return database::enqueue_replacing_refused(tx, project_id, sheet_id, protocol::Payload{fiche}, fiche.deleted, clock);
}

Status enqueue_maintenance_settings_operation(Connection& tx, std::string_view project_id,
                                              const protocol::MaintenanceSettings& settings, const Clock& clock) {
  if (!TRY(database::profile_is_bound(tx))) return {};
  const auto project = TRY(database::parse_sync_uuid(project_id));
  const std::string entity_id = protocol::maintenance_settings_entity_id(project).to_string();
  TRY(database::supersede_operations(tx, protocol::EntityKind::kMaintenanceSettings, entity_id,
                                     database::Superseded::kRejected));
  return database::enqueue_entity_operation(tx, project_id, entity_id, protocol::Payload{settings}, std::nullopt,
                                            std::nullopt, clock);
}

// The count answered is for a caller that wants it: the push pass's backfill does not read it.
Result<std::int64_t> enqueue_local_maintenance_records(Connection& tx, const Clock& clock) {
  const auto binding = TRY(database::profile_binding(tx));
  if (!binding) return 0;
  const std::string& account = binding->account_id;
  const std::string projects = TRY(database::synchronised_projects_json(tx));
  std::int64_t count = 0;
  auto sheets = TRY((tx.query_all<std::string, std::string, std::string>(
      "SELECT id,project_id,payload FROM maintenance_sheets WHERE project_id IN(SELECT value FROM json_each(?1)) "
      "ORDER BY updated_at",
      projects)));
  for (auto& [id, project_id, payload] : sheets) {
    if (!TRY(database::entity_never_sent(tx, protocol::EntityKind::kFicheMaintenance, id))) continue;
    auto sheet = nlohmann::json::parse(payload, nullptr, false);
    if (sheet.is_discarded()) return fail(database::sync_invalid_error());
    const auto author = sheet.is_object() ? sheet.find("createdBy") : sheet.end();
    // Read only to spare a write: an author already the account's is written the same.
    const std::string created_by = author != sheet.end() && author->is_string() ? author->get<std::string>() : "";
    if (created_by != account && sheet.is_object()) {
      // The record becomes the bound account's: the platform takes only its own account as author.
      sheet["createdBy"] = account;
      TRY(tx.execute("UPDATE maintenance_sheets SET payload=?1 WHERE id=?2", qv::json::to_text(sheet), id));
    }
    protocol::FicheMaintenance fiche{std::move(sheet), false};
    if (!protocol::fiche_maintenance_is_valid(fiche)) continue;
    TRY(enqueue_maintenance_sheet_operation(tx, project_id, id, fiche, clock));
    ++count;
  }
  auto settings_rows = TRY((tx.query_all<std::string, std::string>(
      "SELECT project_id,payload FROM maintenance_settings WHERE project_id IN(SELECT value FROM json_each(?1))",
      projects)));
  for (const auto& [project_id, payload] : settings_rows) {
    const auto project = TRY(database::parse_sync_uuid(project_id));
    const std::string entity_id = protocol::maintenance_settings_entity_id(project).to_string();
    if (!TRY(database::entity_never_sent(tx, protocol::EntityKind::kMaintenanceSettings, entity_id))) continue;
    auto settings = qv::json::from_json<protocol::MaintenanceSettings>(payload);
    if (!settings || !protocol::validate_maintenance_settings(*settings)) continue;
    TRY(enqueue_maintenance_settings_operation(tx, project_id, *settings, clock));
    ++count;
  }
  return count;
}

// The purge marker first and receipt history before the outbox: the deletion guards of the outbox and of
// the receipt history let a row go only in that order.
Status purge_maintenance_sheet(Connection& conn, std::string_view project_id, std::string_view sheet_id,
                               const Clock& clock) {
  TRY(conn.execute("INSERT OR IGNORE INTO maintenance_sheet_purges(id,project_id,purged_at) VALUES(?1,?2,?3)",
                   sheet_id, project_id, now_text(clock)));
  // The sheet row's deletion cascades to its history all the same (foreign keys are always on): said here so
  // that the purge does not rest on the schema alone.
  TRY(conn.execute("DELETE FROM maintenance_sheet_history WHERE sheet_id=?1", sheet_id));
  TRY(conn.execute("DELETE FROM maintenance_sheets WHERE id=?1", sheet_id));
  TRY(database::delete_sync_base(conn, protocol::EntityKind::kFicheMaintenance, sheet_id));
  TRY(database::forget_conflicts(conn, protocol::EntityKind::kFicheMaintenance, sheet_id));
  TRY(database::forget_settled_operations(conn, protocol::EntityKind::kFicheMaintenance, sheet_id, true));
  return {};
}

Result<bool> is_maintenance_sheet_purged(Connection& conn, std::string_view sheet_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM maintenance_sheet_purges WHERE id=?1)", sheet_id));
}

std::string duplicate_candidate(std::string_view repere, std::int64_t n) {
  const std::string suffix = n == 1 ? std::string(" (doublon)") : " (doublon " + std::to_string(n) + ")";
  // A base of 66 characters leaves room for the suffix up to the 999th duplicate; a longer mark is stored all
  // the same, and the sheet then stays on this workstation (its mark is no longer a valid one to send).
  const std::string_view trimmed = text::trim_white_space(repere);
  std::string_view base = text::first_chars(trimmed, kRelabelBaseChars);
  std::string candidate(base);
  candidate += suffix;
  return std::string(text::trim_white_space(candidate));
}

Status relabel_duplicate_maintenance_sheet(Connection& conn, std::string_view project_id, std::string_view local_id,
                                           const ReceivedSheet& state, const Clock& clock) {
  auto [poste_id, type_id, revision, payload] =
      TRY((conn.query_row<std::string, std::string, std::int64_t, std::string>(
          "SELECT poste_id,type_id,revision,payload FROM maintenance_sheets WHERE id=?1", local_id)));
  nlohmann::json sheet = TRY(parse_stored_sheet(payload));
  if (!sheet.is_object()) return fail(AppError::validation(kUnreadableStoredMessage));
  const std::string repere = protocol::sheet_repere(sheet);
  std::string candidate;
  for (std::int64_t i = 1;; ++i) {
    candidate = duplicate_candidate(repere, i);
    const bool taken = TRY(conn.query_row<bool>(
        "SELECT EXISTS(SELECT 1 FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND type_id=?3 AND "
        "repere=?4 COLLATE NOCASE)",
        project_id, poste_id, type_id, candidate));
    if (!taken) break;
  }
  sheet["repere"] = candidate;
  const std::string text = qv::json::to_text(sheet);
  TRY(conn.execute("UPDATE maintenance_sheets SET repere=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5",
                   candidate, revision + 1, text, state.accepted_at, local_id));
  TRY(conn.execute("INSERT OR IGNORE INTO maintenance_sheet_history(sheet_id,revision,payload,saved_by,saved_by_name,"
                   "saved_at) VALUES(?1,?2,?3,'synchronisation','Synchronisation (repère déjà pris par l’équipe)',?4)",
                   local_id, revision + 1, text, state.accepted_at));
  protocol::FicheMaintenance fiche{std::move(sheet), false};
  if (!protocol::fiche_maintenance_is_valid(fiche)) return {};
  return enqueue_maintenance_sheet_operation(conn, project_id, local_id, fiche, clock);
}

Status apply_remote_maintenance_sheet(Connection& conn, const ReceivedSheet& state,
                                      const protocol::FicheMaintenance& payload, const Clock& clock) {
  const std::string& entity_id = state.entity_id;
  const std::string& project_id = state.project_id;
  if (payload.deleted) return purge_maintenance_sheet(conn, project_id, entity_id, clock);
  if (TRY(is_maintenance_sheet_purged(conn, entity_id))) return {};
  if (!protocol::fiche_maintenance_is_valid(payload)) return {};
  const std::string poste_id = protocol::sheet_poste_id(payload.sheet);
  const std::string type_id = protocol::sheet_type_id(payload.sheet);
  const std::string repere = protocol::sheet_repere(payload.sheet);

  // A known sheet keeps its project, poste and type, whatever the received state says: the received
  // document is written all the same (never dropped, since the engine has made it the sheet's base), and the
  // duplicate of its mark is looked for where the row stays, so that the write cannot meet the uniqueness of
  // the place.
  auto stored = TRY((conn.query_optional<std::string, std::string, std::string>(
      "SELECT project_id,poste_id,type_id FROM maintenance_sheets WHERE id=?1", entity_id)));
  const auto& [place_project, place_poste, place_type] =
      stored ? *stored : std::tuple<std::string, std::string, std::string>{project_id, poste_id, type_id};
  // Only the log tells of it: the row stays in its stored place either way.
  if (stored && (place_project != project_id || place_poste != poste_id || place_type != type_id)) {
    log::get("maintenance")
        ->info("received maintenance sheet {} names another project, poste or type: written in its stored place",
               entity_id);
  }

  auto other = TRY(conn.query_optional<std::string>(
      "SELECT id FROM maintenance_sheets WHERE project_id=?1 AND poste_id=?2 AND type_id=?3 AND repere=?4 COLLATE "
      "NOCASE AND id<>?5",
      place_project, place_poste, place_type, repere, entity_id));
  if (other) TRY(relabel_duplicate_maintenance_sheet(conn, place_project, *other, state, clock));

  const std::string text = qv::json::to_text(payload.sheet);
  TRY(conn.execute(kUpsertReceivedSql, entity_id, project_id, poste_id, type_id, repere, text, state.accepted_at));
  const std::int64_t revision =
      TRY(conn.query_row<std::int64_t>("SELECT revision FROM maintenance_sheets WHERE id=?1", entity_id));
  TRY(conn.execute("INSERT OR IGNORE INTO maintenance_sheet_history(sheet_id,revision,payload,saved_by,saved_by_name,"
                   "saved_at) VALUES(?1,?2,?3,?4,?5,?6)",
                   entity_id, revision, text, state.author_id, state.author_name, state.accepted_at));
  return {};
}

Status apply_remote_maintenance_sheet(Connection& conn, const protocol::State& state, const Clock& clock) {
  const auto* fiche = state.payload.get_if<protocol::FicheMaintenance>();
  if (!fiche) return fail(AppError::validation(kUnreadableReceivedMessage));
  const ReceivedSheet received{state.entity_id.to_string(), state.project_id.to_string(), state.author_id.to_string(),
                               state.author_name, state.accepted_at};
  return apply_remote_maintenance_sheet(conn, received, *fiche, clock);
}

}  // namespace qv::commands::maintenance
