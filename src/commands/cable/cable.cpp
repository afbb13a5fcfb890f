/*
 * Serves the cable-sheet editor: listing, saving, deleting, history and a dry review of sheets,
 * plus the type catalogue and the project settings. Commands that touch the database first enter a
 * guarded scope, which supplies the connection, the clock and the user's rights. A change then
 * writes its rows and queues its replication in one transaction, so neither is kept without the
 * other. Sheets also carry a revision: the caller sends back the one it last saw, and a mismatch
 * refuses the change.
 */
#include "commands/cable/cable.hpp"

#include <utility>

#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "protocol/cable/rules.hpp"

namespace qv::commands::cable {
namespace {

using database::Connection;
namespace pc = protocol::cable;

// The stored row of a sheet, checked against the project and the revision the user last saw.
struct StoredSheet {
  std::int64_t revision = 0;  // always the row's: the default is never read
  FicheVieCable sheet;
};
// The checks go from missing sheet to other project to stale revision, and the payload is parsed
// last. A stale caller is therefore told to reload even when the stored text does not read. With
// revision 5 stored and 4 expected, `stale_message` is returned.
Result<StoredSheet> load_for_change(Connection& conn, std::string_view project_id, std::string_view id,
                                    std::int64_t expected_revision, std::string_view stale_message) {
  auto row = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM cable_lives WHERE id=?1", id)));
  if (!row) return fail(AppError::validation(kNotFoundMessage));
  auto& [stored_project, revision, payload] = *row;
  if (stored_project != project_id) return fail(AppError::validation(kOtherProjectMessage));
  if (revision != expected_revision) return fail(AppError::validation(stale_message));
  return StoredSheet{revision, TRY(parse_cable_life_payload(payload))};
}

}  // namespace

Result<nlohmann::json> cable_list(AppState& state, std::string project_id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  // The scope was entered without a project, so access to this one is checked here, before any of
  // its rows is read.
  TRY(scope.gate(project_id));
  const auto role = scope.role();
  nlohmann::json items = nlohmann::json::array();
  database::UnreadableRows unreadable("cable_lives", project_id);
  TRY(conn.query("SELECT id,revision,payload FROM cable_lives WHERE project_id=?1 ORDER BY name COLLATE NOCASE",
                 project_id, [&](database::Row& row) -> Status {
                   const std::string id = TRY(row.get<std::string>(0));
                   const std::int64_t revision = TRY(row.get<std::int64_t>(1));
                   auto sheet = parse_cable_life_payload(database::stored_text(row, 2).value_or(std::string()));
                   // A payload that does not parse is reported beside the list instead of failing
                   // it, so one bad row does not hide the other sheets. An error on the id or
                   // revision column still ends the whole command.
                   if (!sheet) {
                     unreadable.add(id, sheet.error());
                     return {};
                   }
                   items.push_back(cable_sheet_summary(id, revision, *sheet));
                   return {};
                 }));
  const CableSettings settings = TRY(load_cable_settings(conn, project_id));
  const std::vector<CableType> types = TRY(load_cable_types(conn));
  // Two roles count here: the account's and the one in the project. An account that is a Reader
  // gets false for both flags, whatever its project role; an Agent who is not a Reader may edit
  // but not manage.
  const bool can_edit = scope.user().role != Role::Reader;
  nlohmann::json out = nlohmann::json::object();
  out["canEdit"] = can_edit;
  out["canManage"] = can_edit && role != guards::ProjectRole::Agent;
  out["items"] = std::move(items);
  out["unreadable"] = unreadable.to_value();
  out["me"] = TRY(scope.actor());
  out["role"] = std::string(guards::project_role_name(role));
  out["settings"] = json::to_value(settings);
  out["types"] = json::to_value(types);
  return out;
}

// Creates a sheet when `id` is absent and edits the stored one otherwise; `expected_revision` only
// matters for an edit. The names of the poste and centre are looked up rather than taken from the
// caller, except on an edit, where the poste name is left as received.
Result<nlohmann::json> cable_save(AppState& state, std::string project_id, std::optional<std::string> id,
                                  std::int64_t expected_revision, FicheVieCable cable) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const SessionUser& user = scope.user();
  const auto role = scope.role();
  const std::string actor = TRY(scope.actor());
  const std::string now = time::format_rfc3339(clock.wall());

  cable.name = std::string(text::trim_white_space(cable.name));
  cable.deleted = false;

  // Opened before the stored sheet is read, so the revision check, the name check and the writes
  // belong to the same transaction. Each refusal below returns without committing.
  auto tx = TRY(conn.transaction());
  std::optional<StoredSheet> stored;
  std::string sheet_id;
  if (id) {
    stored = TRY(load_for_change(conn, project_id, *id, expected_revision, kStaleSaveMessage));
    sheet_id = *id;
  } else {
    const auto poste = TRY(projects::installation_name(conn, project_id, cable.poste_id));
    if (!poste) return fail(AppError::validation(kNoPosteMessage));
    // An installation that exists without a name is accepted and gives an empty poste name; only
    // an unknown one is refused above.
    cable.poste = poste->name ? std::string(text::trim_white_space(*poste->name)) : std::string();
    cable.created_by = actor;
    cable.created_at = now;
    sheet_id = new_id();
  }

  cable.centre_id = std::string(text::trim_white_space(cable.centre_id));
  // Without a centre id the name is cleared too, so the sheet cannot keep the name of a centre it
  // no longer refers to.
  if (cable.centre_id.empty()) {
    cable.centre.clear();
  } else {
    auto centre = TRY(projects::installation_centre_name(conn, project_id, cable.poste_id, cable.centre_id));
    // The result has two levels: no outer value means the centre is unknown, while an outer value
    // holding none is a known centre without a name.
    if (centre) {
      cable.centre = *centre ? std::string(text::trim_white_space(**centre)) : std::string();
    } else if (stored && stored->sheet.poste_id == cable.poste_id && stored->sheet.centre_id == cable.centre_id) {
      // A centre removed from the installation since does not block the sheets that already name it.
      cable.centre = stored->sheet.centre;
    } else {
      return fail(AppError::validation(kNoCentreMessage));
    }
  }
  cable.updated_by = actor;
  cable.updated_at = now;

  // Only a deletion asks for the manager, and a save always clears the flag: agents and managers save alike.
  const bool manager = role != guards::ProjectRole::Agent;
  // Runs once the names, author and dates are filled in, so the rules judge the sheet exactly as
  // it will be stored. A null second argument marks a creation.
  if (auto code = pc::authorize_cable_change(cable, stored ? &stored->sheet : nullptr, actor, manager)) {
    return fail(pc::cable_rule_error(*code, cable));
  }
  // The sheet's own id is left out, so an edit can keep its name. NOCASE folds ASCII letters only:
  // "Cable A" clashes with "CABLE A", but "É1" does not clash with "é1".
  const bool taken = TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE AND id<>?3)",
      project_id, cable.name, sheet_id));
  if (taken) return fail(AppError::validation("Le câble « " + cable.name + " » existe déjà sur ce chantier."));

  // For an edit, `load_for_change` has already proved that the stored revision equals the expected
  // one, so 4 becomes 5. A new sheet starts at 1.
  const std::int64_t revision = stored ? expected_revision + 1 : 1;
  const std::string payload = json::to_json(cable);
  if (stored) {
    TRY(conn.execute("UPDATE cable_lives SET name=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", cable.name,
                     revision, payload, now, sheet_id));
  } else {
    TRY(conn.execute(
        "INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6)",
        sheet_id, project_id, cable.name, revision, payload, now));
  }
  // The history receives the new state, not the one replaced, and a creation writes its row too.
  // `cable_history` needs that first row to compare revision 2 with something.
  TRY(conn.execute("INSERT INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,saved_at) "
                   "VALUES(?1,?2,?3,?4,?5,?6)",
                   sheet_id, revision, payload, actor, display_name(user), now));
  TRY(enqueue_cable_life_change(conn, project_id, sheet_id, cable, clock));
  TRY(database::insert_audit_event(conn, user.id, "cable.save", "cable_life", sheet_id, clock));
  TRY(tx.commit());
  return cable_sheet_summary(sheet_id, revision, cable);
}

// The sheet is loaded before the role is tested because the refusal is built from it. A missing or
// stale sheet is therefore reported first, even to an Agent.
Status cable_delete(AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  const auto role = scope.role();
  const StoredSheet stored = TRY(load_for_change(conn, project_id, id, expected_revision, kStaleDeleteMessage));
  if (role == guards::ProjectRole::Agent) return fail(pc::cable_rule_error(pc::kCableManagerRequired, stored.sheet));

  auto tx = TRY(conn.transaction());
  // A tombstone is queued only for a sheet that replication knows. One that never left this
  // database is simply removed, as there is nothing to withdraw elsewhere.
  const bool replicated = TRY(database::entity_replicated(conn, protocol::EntityKind::kFicheVieCable, id));
  if (replicated) {
    TRY(enqueue_cable_life_change(conn, project_id, id, pc::cable_sheet_tombstone(stored.sheet), clock));
  }
  TRY(delete_cable_life(conn, id));
  TRY(database::insert_audit_event(conn, scope.user().id, "cable.delete", "cable_life", id, clock));
  TRY(tx.commit());
  return {};
}

Result<nlohmann::json> cable_history(AppState& state, std::string project_id, std::string id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  Connection& conn = scope.conn();
  nlohmann::json entries = nlohmann::json::array();
  std::optional<FicheVieCable> previous;
  // The join ties the history to a sheet of this project, so an id from another project gives an
  // empty list rather than an error. Rows come oldest first because each revision is described
  // against the one before it.
  TRY(conn.query("SELECT h.revision,h.payload,h.saved_by_name,h.saved_at FROM cable_life_history h JOIN cable_lives "
                 "c ON c.id=h.cable_id\nWHERE h.cable_id=?1 AND c.project_id=?2 ORDER BY h.revision",
                 id, project_id, [&](database::Row& row) -> Status {
                   nlohmann::json entry = nlohmann::json::object();
                   const std::int64_t revision = TRY(row.get<std::int64_t>(0));
                   entry["revision"] = revision;
                   entry["savedAt"] = TRY(row.get<std::string>(3));
                   entry["savedBy"] = TRY(row.get<std::string>(2));
                   auto sheet = parse_cable_life_payload(database::stored_text(row, 1).value_or(std::string()));
                   if (!sheet) {
                     // A revision that does not read is listed with what its columns say and its refusal; the
                     // next one read is compared with the last one read.
                     database::log_unreadable_row("cable_life_history", id + " révision " + std::to_string(revision),
                                                  project_id);
                     entry["changes"] = nlohmann::json::array();
                     entry["refusal"] = sheet.error().message();
                     entries.push_back(std::move(entry));
                     return {};
                   }
                   // After revisions that none read, what changed is unknown: the sheet was not created there.
                   entry["changes"] = previous        ? nlohmann::json(pc::cable_change_summary(*sheet, *previous))
                                      : entries.empty() ? nlohmann::json::array({"Fiche créée"})
                                                        : nlohmann::json::array();
                   entry["refusal"] = nullptr;
                   entries.push_back(std::move(entry));
                   // Set only after a successful parse. If revisions 1 and 3 read but 2 does not,
                   // 3 is compared with 1; if 1 does not read, 2 gets an empty change list.
                   previous = std::move(*sheet);
                   return {};
                 }));
  nlohmann::json out = nlohmann::json::array();
  // Reversed only now, so that the reply starts with the newest revision.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) out.push_back(std::move(*it));
  return out;
}

// Computes the summary and the first rule issue of an unsaved sheet, without a connection and
// without writing. The empty id and revision 0 stand for a sheet that has no row; `issue` is null
// when validation finds nothing.
Result<nlohmann::json> cable_review(AppState& state, FicheVieCable cable) {
  auto scope = TRY(guards::enter(state, {.connection = false}));
  nlohmann::json out = cable_sheet_summary("", 0, cable);
  const auto issue = pc::validate_fiche_vie_cable(cable);
  out["issue"] = issue ? nlohmann::json(std::string(*issue)) : nlohmann::json();
  return out;
}

// Trimming comes before validation, so a name made only of blanks is judged as empty. Both precede
// the scope, so an invalid type is refused without entering it.
Result<std::vector<CableType>> cable_type_save(AppState& state, CableType cable_type) {
  cable_type.name = std::string(text::trim_white_space(cable_type.name));
  cable_type.deleted = false;
  if (auto message = pc::validate_cable_type(cable_type)) {
    return fail(AppError::validation("Type de câble invalide : " + std::string(*message) + "."));
  }
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  // The id must be set before the name check, which uses it to leave out the type being saved.
  if (cable_type.id.empty()) cable_type.id = new_id();
  const bool taken = TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM cable_types WHERE name=?1 COLLATE NOCASE AND id<>?2)", cable_type.name,
      cable_type.id));
  if (taken) return fail(AppError::validation("Le type « " + cable_type.name + " » existe déjà."));

  auto tx = TRY(conn.transaction());
  // One statement covers both cases: an unknown id inserts a row and a known one is overwritten.
  // An id sent by the caller whose row has been deleted since thus creates the type again.
  TRY(conn.execute(
      "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind,count=excluded.count,"
      "section_mm2=excluded.section_mm2,symbol=excluded.symbol,updated_at=excluded.updated_at",
      cable_type.id, cable_type.name, cable_type.kind, static_cast<std::int64_t>(cable_type.count),
      cable_type.section_mm2, cable_type.symbol, time::format_rfc3339(clock.wall())));
  TRY(enqueue_cable_type_change(conn, cable_type, clock));
  // The reply is read before the commit: a committed change is never answered as a failed one.
  auto types = TRY(load_cable_types(conn));
  TRY(tx.commit());
  return types;
}

// An unknown id is no error: no row is deleted, nothing is queued and the current catalogue is
// returned.
Result<std::vector<CableType>> cable_type_delete(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  std::optional<CableType> kept;
  // The type is copied out before its row goes, because the queued deletion carries the full
  // record and not just the id.
  for (auto& type : TRY(load_cable_types(conn))) {
    if (type.id == id) kept = std::move(type);
  }
  auto tx = TRY(conn.transaction());
  TRY(conn.execute("DELETE FROM cable_types WHERE id=?1", id));
  if (kept) {
    // This flag is what makes the queued record a removal; without it the other side would receive
    // an ordinary save.
    kept->deleted = true;
    TRY(enqueue_cable_type_change(conn, *kept, clock));
  }
  auto types = TRY(load_cable_types(conn));
  TRY(tx.commit());
  return types;
}

// Settings carry no expected revision, so the last save wins. Values are validated before the
// scope is entered, and the manager check comes before the transaction, so a refusal writes
// nothing.
Result<CableSettings> cable_settings_save(AppState& state, std::string project_id, CableSettings settings) {
  if (auto message = pc::validate_cable_settings(settings)) {
    return fail(AppError::validation("Réglages câbles invalides : " + std::string(*message) + "."));
  }
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  Connection& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(scope.require_manager());
  auto tx = TRY(conn.transaction());
  // The row and its queued copy are committed together: a failure to queue also leaves the stored
  // settings as they were.
  TRY(store_cable_settings(conn, project_id, settings, clock));
  TRY(enqueue_cable_settings(conn, project_id, settings, clock));
  TRY(tx.commit());
  return settings;
}

}  // namespace qv::commands::cable
