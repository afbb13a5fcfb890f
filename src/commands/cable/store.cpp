// The operations shared by the cable commands and offered to the business sync engine. They run on the
// caller's connection, inside the caller's transaction when they write, and take no lock.

#include <cmath>
#include <string>

#include "knowledge/text_rules.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sync/outbox.hpp"
#include "commands/cable/cable.hpp"
#include "guards/project_access.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/cable/rules.hpp"
#include "protocol/envelope.hpp"

namespace qv::commands::cable {
namespace {

using database::Connection;
namespace pc = protocol::cable;

// Cuts the base of a clashing name so that the suffix is never what gets lost: 100 characters plus
// " (doublon 12)" make 113.
constexpr std::size_t kClashBaseChars = 100;

// Only a clash on id is resolved here. A different row holding the same name has to be settled
// before this runs, as apply_remote_cable_type does.
constexpr std::string_view kUpsertTypeSql =
    "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind,count=excluded.count,"
    "section_mm2=excluded.section_mm2,symbol=excluded.symbol,updated_at=excluded.updated_at";

// The revision is a local counter, not the platform's: a first arrival stores 1, and a sheet held
// at 4 goes to 5. An update leaves project_id as it was.
constexpr std::string_view kUpsertReceivedSheetSql =
    "INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,1,?4,?5) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name,revision=cable_lives.revision+1,payload=excluded.payload,"
    "updated_at=excluded.updated_at";

AppError sync_data_invalid() { return database::sync_invalid_error(); }

}  // namespace

// Unreadable text is an error rather than an empty sheet, so a caller that rewrites the payload
// cannot replace a stored sheet with defaults.
Result<FicheVieCable> parse_cable_life_payload(std::string_view text) {
  auto sheet = json::from_json<FicheVieCable>(text);
  if (!sheet) return fail(AppError::validation(kUnreadableStoredMessage));
  return std::move(*sheet);
}

// The trim covers a missing half: an empty first name would otherwise leave the joining space in
// front.
std::string display_name(const SessionUser& user) {
  std::string name = user.first_name + " " + ::qv::knowledge::to_upper(user.last_name);
  return std::string(text::trim_white_space(name));
}

// The insulation limit, missing items and warnings are computed from the sheet at each call and
// not read from storage, so they follow the current rules.
nlohmann::json cable_sheet_summary(std::string_view id, std::int64_t revision, const FicheVieCable& sheet) {
  nlohmann::json out = nlohmann::json::object();
  const auto admissible = pc::admissible_insulation(sheet);
  // JSON has no infinity or NaN, so a limit that is not finite goes out as null, like one that
  // cannot be computed.
  out["admissibleMohm"] = admissible && std::isfinite(*admissible) ? nlohmann::json(*admissible) : nlohmann::json();
  out["cable"] = json::to_value(sheet);
  out["id"] = std::string(id);
  out["missing"] = pc::cable_completeness_issues(sheet);
  out["revision"] = revision;
  out["warnings"] = pc::cable_sheet_warnings(sheet);
  return out;
}

// The column indexes below follow the order of the SELECT list, so the two change together. The
// deleted flag is not read: a deleted type has no row.
Result<std::vector<CableType>> load_cable_types(Connection& conn) {
  std::vector<CableType> types;
  TRY(conn.query("SELECT id,name,kind,count,section_mm2,symbol FROM cable_types ORDER BY kind DESC, count, name",
                 [&](database::Row& row) -> Status {
                   CableType type;
                   type.id = TRY(row.get<std::string>(0));
                   type.name = TRY(row.get<std::string>(1));
                   type.kind = TRY(row.get<std::string>(2));
                   const std::int64_t count = TRY(row.get<std::int64_t>(3));
                   // Checked before the narrowing, which would turn 65536 into 0 without a sign.
                   // One such row fails the whole list.
                   if (count < 0 || count > 65535) {
                     return fail(database::DbError::own(database::DbError::Kind::ColumnType,
                                                        "cable_types.count outside 0..65535")
                                     .to_app_error());
                   }
                   type.count = static_cast<std::uint16_t>(count);
                   type.section_mm2 = TRY(row.get<std::optional<double>>(4));
                   type.symbol = TRY(row.get<std::string>(5));
                   types.push_back(std::move(type));
                   return {};
                 }));
  return types;
}

// Hands back the raw text so that each caller decides what an unreadable payload means:
// load_cable_settings falls back to defaults, the backfill passes over it.
Result<std::optional<std::string>> sql_select_cable_settings_payload(Connection& conn, std::string_view project_id) {
  return TRY(conn.query_optional<std::string>("SELECT payload FROM cable_settings WHERE project_id=?1", project_id));
}

// A project with no settings and one whose settings cannot be read both get the defaults, never an
// error. Only a failing query is reported.
Result<CableSettings> load_cable_settings(Connection& conn, std::string_view project_id) {
  auto payload = TRY(sql_select_cable_settings_payload(conn, project_id));
  if (payload) {
    if (auto settings = json::from_json<CableSettings>(*payload)) return std::move(*settings);
  }
  return CableSettings{};
}

// For a sheet named "C12", n = 1 gives "C12 (doublon)" and n = 2 gives "C12 (doublon 2)".
// Different values of n give different names, which lets the caller's search end.
std::string clash_candidate(std::string_view name, std::int64_t n) {
  std::string candidate(text::first_chars(name, kClashBaseChars));
  candidate += n == 1 ? std::string(" (doublon)") : " (doublon " + std::to_string(n) + ")";
  return candidate;
}

// ---- Replication --------------------------------------------------------------------------------------

Status enqueue_cable_life_change(Connection& tx, std::string_view project_id, std::string_view sheet_id,
                                 const FicheVieCable& sheet, const Clock& clock) {
  // The deletion flag is taken from the sheet itself, so it cannot disagree with the payload
  // queued beside it.
  return database::enqueue_replacing_refused(tx, project_id, sheet_id, protocol::Payload{sheet}, sheet.deleted, clock);
}

// Derives the settings' id from the project's by XOR with a fixed 16-byte mask, one byte of mask
// for each byte of the id. Every workstation gets the same id without an exchange, and two
// projects never share one. A first byte of 0x00 becomes 0x63, the letter c. Changing the mask
// would give settings already sent another identity.
json::Uuid cable_settings_entity_id(const json::Uuid& project_id) {
  constexpr std::string_view kMask = "cable-settings-v";
  json::Uuid out = project_id;
  for (std::size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] ^= static_cast<std::uint8_t>(kMask[i]);
  return out;
}

Status enqueue_cable_settings(Connection& tx, std::string_view project_id, const CableSettings& settings,
                              const Clock& clock) {
  // Nothing is queued while the profile is unbound; enqueue_local_cable_records picks the settings
  // up after the binding.
  if (!TRY(database::profile_is_bound(tx))) return {};
  auto project = json::Uuid::parse(project_id);
  if (!project) return fail(sync_data_invalid());
  const std::string entity_id = cable_settings_entity_id(*project).to_string();
  // Earlier refused operations are closed before the new one is queued, so that the fresh settings
  // take their place.
  TRY(database::supersede_operations(tx, protocol::EntityKind::kCableSettings, entity_id,
                                     database::Superseded::kRejected));
  return database::enqueue_entity_operation(tx, project_id, entity_id, protocol::Payload{settings}, std::nullopt,
                                            std::nullopt, clock);
}

// Queues one type for one project. The entity id combines both, so a type used in three projects
// has three independent records, each with its own base and history of operations.
Status enqueue_cable_type_for_project(Connection& tx, std::string_view project_id, const CableType& type,
                                      const Clock& clock) {
  auto project = json::Uuid::parse(project_id);
  if (!project) return fail(sync_data_invalid());
  const std::string entity_id = pc::cable_type_entity_id(*project, type.id).to_string();
  // The platform already holds the type as deleted: nothing to send. A type deleted before it was ever sent
  // needs no operation either.
  if (TRY(database::base_marks_deleted(tx, protocol::EntityKind::kCableType, entity_id))) return {};
  const bool known = TRY(database::entity_replicated(tx, protocol::EntityKind::kCableType, entity_id));
  if (!known && type.deleted) return {};
  // A deletion closes refused and conflicting operations and drops the open conflicts, as no
  // content is left to reconcile. A save closes the refused ones only and leaves a conflict to be
  // resolved.
  if (type.deleted) {
    TRY(database::supersede_operations(tx, protocol::EntityKind::kCableType, entity_id,
                                       database::Superseded::kRejectedOrConflict));
    TRY(database::drop_unresolved_conflicts(tx, protocol::EntityKind::kCableType, entity_id));
  } else {
    TRY(database::supersede_operations(tx, protocol::EntityKind::kCableType, entity_id,
                                       database::Superseded::kRejected));
  }
  return database::enqueue_entity_operation(tx, project_id, entity_id, protocol::Payload{type}, std::nullopt,
                                            std::nullopt, clock);
}

// A project whose id is no UUID, or which the user cannot access now, is passed over. Failing
// instead would block the projects after it in the callers' loops.
Result<std::vector<std::string>> list_synced_open_projects(Connection& conn, const Clock& clock) {
  std::vector<std::string> out;
  for (auto& project_id : TRY(database::synced_open_projects(conn))) {
    if (!json::Uuid::parse(project_id)) continue;
    if (!TRY(guards::is_project_accessible(conn, project_id, clock))) continue;
    out.push_back(std::move(project_id));
  }
  return out;
}

// The catalogue is common to the workstation, so one change is queued once for each synced open
// project. An unbound profile or a type that fails the replication rules queues nothing and still
// succeeds: the type simply stays local.
Status enqueue_cable_type_change(Connection& tx, const CableType& type, const Clock& clock) {
  if (!TRY(database::profile_is_bound(tx))) return {};
  if (!pc::is_replicable_cable_type(type)) return {};
  for (const auto& project_id : TRY(list_synced_open_projects(tx, clock)))
    TRY(enqueue_cable_type_for_project(tx, project_id, type, clock));
  return {};
}

// Walks each synced open project and queues its sheets, then its settings, then the whole
// catalogue. Each record is tested with entity_never_sent first, which makes a repeated run
// harmless.
Status enqueue_local_cable_records(Connection& tx, const Clock& clock) {
  const auto binding = TRY(database::profile_binding(tx));
  if (!binding) return {};
  const std::string& account = binding->account_id;
  // apply_remote_cable_type writes received types with an empty updated_at, so this filter leaves
  // them out and only types saved here are offered. The list is read once because it is the same
  // for every project.
  auto types = TRY((tx.query_all<std::string, std::string, std::string, std::int64_t, std::optional<double>,
                                 std::string>(
      "SELECT id,name,kind,count,section_mm2,symbol FROM cable_types WHERE updated_at<>'' ORDER BY id")));
  for (const auto& project_id : TRY(list_synced_open_projects(tx, clock))) {
    auto sheets = TRY((tx.query_all<std::string, std::string>(
        "SELECT id,payload FROM cable_lives WHERE project_id=?1 ORDER BY updated_at", project_id)));
    for (auto& [id, payload] : sheets) {
      if (!TRY(database::entity_never_sent(tx, protocol::EntityKind::kFicheVieCable, id))) continue;
      auto sheet = json::from_json<FicheVieCable>(payload);
      // An unreadable sheet stops the whole backfill, whereas unreadable settings below are only
      // passed over.
      if (!sheet) return fail(sync_data_invalid());
      // A sheet saved before the binding may name another author. The stored payload is corrected
      // along with the queued one, so that both name the bound account; this happens even when the
      // sheet is then not queued.
      if (sheet->created_by != account) {
        sheet->created_by = account;
        TRY(tx.execute("UPDATE cable_lives SET payload=?1 WHERE id=?2", json::to_json(*sheet), id));
      }
      // A sheet deleted before it was ever sent has nothing to tell the platform.
      if (json::Uuid::parse(id) && pc::is_valid_cable_sheet(*sheet) && !sheet->deleted) {
        TRY(enqueue_cable_life_change(tx, project_id, id, *sheet, clock));
      }
    }

    if (auto payload = TRY(sql_select_cable_settings_payload(tx, project_id))) {
      auto settings = json::from_json<CableSettings>(*payload);
      auto project = json::Uuid::parse(project_id);
      // validate_cable_settings returns the fault it finds, so an empty result means valid
      // settings.
      if (settings && project && !pc::validate_cable_settings(*settings)) {
        const std::string entity_id = cable_settings_entity_id(*project).to_string();
        // Two levels of optional: the outer is empty when no grant row exists, the inner when the
        // row's role is NULL. Both count as not being an agent below, so only a grant that plainly
        // says agent holds the settings back.
        auto role = TRY(tx.query_optional<std::optional<std::string>>(
            "SELECT role FROM project_access_grants WHERE project_id=?1 AND allowed=1", project_id));
        const bool agent = role && *role && protocol::grant_role(**role) == protocol::GrantRole::kAgent;
        if (!agent && TRY(database::entity_never_sent(tx, protocol::EntityKind::kCableSettings, entity_id))) {
          TRY(enqueue_cable_settings(tx, project_id, *settings, clock));
        }
      }
    }

    auto project = json::Uuid::parse(project_id);
    for (const auto& [id, name, kind, count, section, symbol] : types) {
      // Only a count that would wrap when narrowed matters here: 0, 65535 and 65536 (which narrows to 0) all
      // fail the type rules below anyway, so where exactly the bounds sit is not seen.
      if (count < 0 || count > 65535) continue;
      // The last field is the deleted flag, false because a deleted type has no row to be read
      // from.
      const CableType type{id, name, kind, static_cast<std::uint16_t>(count), section, symbol, false};
      if (!pc::is_replicable_cable_type(type)) continue;
      // The project list already leaves out ids that do not parse; this test guards the
      // dereferences that follow.
      if (!project) return fail(sync_data_invalid());
      if (!TRY(database::entity_never_sent(tx, protocol::EntityKind::kCableType, pc::cable_type_entity_id(*project, id).to_string()))) continue;
      TRY(enqueue_cable_type_for_project(tx, project_id, type, clock));
    }
  }
  return {};
}

Result<bool> cable_deletion_pending(Connection& conn, std::string_view sheet_id) {
  return database::deletion_known(conn, protocol::EntityKind::kFicheVieCable, sheet_id);
}

// Deleting a sheet that is not there succeeds too, so a deletion may be applied twice. Callers
// provide the transaction that keeps the two statements together.
Status delete_cable_life(Connection& conn, std::string_view sheet_id) {
  // The foreign key's cascade removes the history too; the explicit delete does not lean on it.
  TRY(conn.execute("DELETE FROM cable_life_history WHERE cable_id=?1", sheet_id));
  TRY(conn.execute("DELETE FROM cable_lives WHERE id=?1", sheet_id));
  return {};
}

// Stores a sheet as the platform accepted it. When another local sheet of the project already has
// its name, the received one keeps the name and the local one is renamed, recorded in its history
// and queued for sending. The received sheet is written last, once its name is free.
Status apply_remote_cable_life(Connection& conn, const ReceivedCable& state, const FicheVieCable& sheet,
                               const Clock& clock) {
  const std::string& entity_id = state.entity_id;
  const std::string& project_id = state.project_id;
  if (sheet.deleted) return delete_cable_life(conn, entity_id);
  if (!pc::is_valid_cable_sheet(sheet)) {
    // The engine has recorded the state as the sheet's base while the tables keep the older sheet: say so.
    log::get("cable")->warn("received cable-life sheet {} skipped: it fails the sheet rules ({})", entity_id,
                            pc::validate_fiche_vie_cable(sheet).value_or("tombstone mismatch"));
    // Success on purpose of the flow: an error here would fail the apply for a sheet that is only
    // being skipped.
    return {};
  }

  // NOCASE folds ASCII letters only, so "c1" clashes with "C1" while "é" and "É" count as
  // different. The sheet's own id is left out, or each update would clash with itself.
  auto other = TRY(conn.query_optional<std::string>(
      "SELECT id FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE AND id<>?3", project_id, sheet.name,
      entity_id));
  if (other) {
    auto [revision, payload] = TRY((conn.query_row<std::int64_t, std::string>(
        "SELECT revision,payload FROM cable_lives WHERE id=?1", *other)));
    FicheVieCable moved = TRY(parse_cable_life_payload(payload));
    std::string taken;
    // Tries the suffixes in turn until one is free in the project. With "C1 (doublon)" already
    // present, "C1" becomes "C1 (doublon 2)".
    for (std::int64_t n = 1;; ++n) {
      taken = clash_candidate(moved.name, n);
      const bool used = TRY(conn.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE)", project_id,
          taken));
      if (!used) break;
    }
    // The name lives both in its column and inside the payload, and the two must change together.
    moved.name = taken;
    const std::string text = json::to_json(moved);
    TRY(conn.execute("UPDATE cable_lives SET name=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", taken,
                     revision + 1, text, state.accepted_at, *other));
    // IGNORE keeps a history row that already exists for this sheet and revision. The author
    // fields say that synchronisation, not a person, made the rename.
    TRY(conn.execute("INSERT OR IGNORE INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,"
                     "saved_at) VALUES(?1,?2,?3,'synchronisation','Synchronisation (nom déjà pris par l’équipe)',?4)",
                     *other, revision + 1, text, state.accepted_at));
    // The platform must learn the new name as well. A stored sheet that fails the rules is renamed
    // here but not sent.
    if (pc::is_valid_cable_sheet(moved)) TRY(enqueue_cable_life_change(conn, project_id, *other, moved, clock));
  }

  const std::string text = json::to_json(sheet);
  TRY(conn.execute(kUpsertReceivedSheetSql, entity_id, project_id, sheet.name, text, state.accepted_at));
  // Read back because the upsert decides it: 1 for a new row, the old value plus one otherwise.
  // The history row must carry the same number.
  const std::int64_t revision =
      TRY(conn.query_row<std::int64_t>("SELECT revision FROM cable_lives WHERE id=?1", entity_id));
  TRY(conn.execute("INSERT OR IGNORE INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,"
                   "saved_at) VALUES(?1,?2,?3,?4,?5,?6)",
                   entity_id, revision, text, state.author_id, state.author_name, state.accepted_at));
  return {};
}

// Unpacks the engine's state into plain text fields for the overload above, which does the work.
Status apply_remote_cable_life(Connection& conn, const protocol::State& state, const Clock& clock) {
  const auto* sheet = state.payload.get_if<protocol::FicheVieCable>();
  if (!sheet) return fail(AppError::validation(kUnreadableStoredMessage));
  const ReceivedCable received{state.entity_id.to_string(), state.project_id.to_string(), state.author_id.to_string(),
                               state.author_name, state.accepted_at};
  return apply_remote_cable_life(conn, received, *sheet, clock);
}

// Writes or removes a catalogue row on behalf of the platform. A type that fails the replication
// rules is skipped without an error.
Status apply_remote_cable_type(Connection& conn, const CableType& type) {
  if (type.deleted) {
    TRY(conn.execute("DELETE FROM cable_types WHERE id=?1", type.id));
    return {};
  }
  if (!pc::is_replicable_cable_type(type)) return {};
  // Names are unique without regard to ASCII case, and of two types with one name the smaller id
  // stays. If "a1" is stored and "b2" arrives, "b2" is dropped; if "b2" is stored and "a1"
  // arrives, "b2" is deleted. The result is the same whichever came first, so workstations agree.
  auto other = TRY(conn.query_optional<std::string>(
      "SELECT id FROM cable_types WHERE name=?1 COLLATE NOCASE AND id<>?2", type.name, type.id));
  if (other) {
    // The query leaves out the type's own id, so the two ids never tie.
    if (std::string_view(*other) < std::string_view(type.id)) return {};
    TRY(conn.execute("DELETE FROM cable_types WHERE id=?1", *other));
  }
  // The empty updated_at marks the row as received, and the backfill relies on it to leave the
  // type out.
  TRY(conn.execute(kUpsertTypeSql, type.id, type.name, type.kind, static_cast<std::int64_t>(type.count),
                   type.section_mm2, type.symbol, std::string_view("")));
  return {};
}

namespace {

// The one writer of settings, local or received; the two callers below differ only in the time
// they give. The newest write replaces the whole payload, with no merge.
Status write_cable_settings(Connection& conn, std::string_view project_id, const CableSettings& settings,
                            std::string_view updated_at) {
  TRY(conn.execute("INSERT INTO cable_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON "
                   "CONFLICT(project_id) DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
                   project_id, json::to_json(settings), updated_at));
  return {};
}

}  // namespace

// Stamps the local clock. It does not queue anything: the caller calls enqueue_cable_settings for
// that.
Status store_cable_settings(Connection& conn, std::string_view project_id, const CableSettings& settings,
                            const Clock& clock) {
  return write_cable_settings(conn, project_id, settings, time::format_rfc3339(clock.wall()));
}

Status apply_remote_cable_settings(Connection& conn, std::string_view project_id, const CableSettings& settings,
                                   std::string_view accepted_at) {
  return write_cable_settings(conn, project_id, settings, accepted_at);
}

}  // namespace qv::commands::cable
