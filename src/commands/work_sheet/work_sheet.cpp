// Work sheet listing, save and deletion. A project has any number of dated work sheets ("fiche") and one
// sheet of standing instructions ("consignes"), whose id is derived from the project's, so that two
// workstations that each create it write the same record and the sync merges them instead of keeping two.

#include "commands/work_sheet/work_sheet.hpp"

#include <array>
#include <utility>

#include "commands/geo/geo.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::work_sheet {
namespace {

using nlohmann::json;
using DocType = protocol::WorkSheetDocType;

constexpr std::string_view kInvalid = "Fiche de travail invalide.";
constexpr std::string_view kBadDate = "Date de la fiche invalide.";
constexpr std::string_view kOtherProject = "Fiche de travail d’un autre chantier.";
constexpr std::string_view kStaleSave = "La fiche a été modifiée ailleurs : rechargez-la avant de continuer.";
constexpr std::string_view kStaleDelete = "La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.";
constexpr std::string_view kNotFound = "Fiche de travail introuvable.";
constexpr std::string_view kUnreadable = "Fiche de travail locale illisible.";
constexpr std::string_view kRuleFailed = "Fiche de travail invalide ou trop volumineuse.";
constexpr std::string_view kSheetScanMissing = "Scan de la fiche introuvable sur ce poste : importez-le à nouveau.";
constexpr std::string_view kBadId = "Identifiant invalide.";

Status require_sheet_project(database::Connection& conn, std::string_view project_id, const Clock& clock) {
  return guards::require_project_access(conn, project_id, clock);
}

json item(std::string id, std::int64_t revision, json doc) {
  return json{{"id", std::move(id)}, {"revision", revision}, {"doc", std::move(doc)}};
}

}  // namespace

// The project id with a fixed mask: a valid id again, the same on every workstation, and never the project's
// own (the mask is not zero).
std::optional<std::string> consignes_sheet_id(std::string_view project_id) {
  auto uuid = qv::json::Uuid::parse(project_id);
  if (!uuid) return std::nullopt;
  static constexpr std::string_view kMask = "fiches-travail-c";
  qv::json::Uuid derived = *uuid;
  for (std::size_t i = 0; i < 16; ++i) derived.bytes[i] ^= static_cast<std::uint8_t>(kMask[i]);
  return derived.to_string();
}

std::string work_sheet_author_name(std::string_view first_name, std::string_view last_name) {
  const std::string whole = std::string(first_name) + " " + ::qv::knowledge::to_upper(last_name);
  return std::string(text::trim_white_space(whole));
}

Result<json> read_stored_work_sheet(std::string_view payload) {
  auto doc = qv::json::parse(payload);
  if (!doc) return fail(AppError::validation(kUnreadable));
  return std::move(*doc);
}

// The dated sheets, newest first, and the project's one sheet of instructions apart.
Result<json> work_sheet_list(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {}));
  auto& conn = scope.conn();
  TRY(require_sheet_project(conn, project_id, scope.clock()));
  json items = json::array();
  json consignes = nullptr;
  database::UnreadableRows unreadable("fiches_travail", project_id);
  TRY(conn.query(
      "SELECT id,doc_type,revision,payload FROM fiches_travail WHERE project_id=?1 ORDER BY sheet_date DESC, "
      "updated_at DESC",
      project_id, [&](database::Row& row) -> Status {
        std::string id = TRY(row.get<std::string>(0));
        // A sheet is an object: an array stored in its place is no sheet, and is named as one that does not read.
        auto doc = database::stored_object(database::stored_text(row, 3));
        if (!doc) {
          unreadable.add(id, kUnreadable);
          return {};
        }
        json entry = item(std::move(id), TRY(row.get<std::int64_t>(2)), std::move(*doc));
        if (protocol::work_sheet_doc_type_of(TRY(row.get<std::string>(1))) == DocType::kConsignes)
          consignes = std::move(entry);
        else items.push_back(std::move(entry));
        return {};
      }));
  return json{{"items", std::move(items)},
              {"consignes", std::move(consignes)},
              {"unreadable", unreadable.to_value()},
              {"canEdit", scope.user().role != Role::Reader}};
}

Result<json> work_sheet_save(AppState& state, std::string_view project_id, std::optional<std::string> id,
                             std::int64_t expected_revision, router::Value doc_arg) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  auto& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(require_sheet_project(conn, project_id, clock));
  TRY(scope.gate(project_id, true));

  const std::string now = time::format_rfc3339(clock.wall());
  const std::string author = work_sheet_author_name(scope.user().first_name, scope.user().last_name);
  json doc = *doc_arg.json;
  const std::string type_word = protocol::work_sheet_doc_type(doc);
  const auto type = protocol::work_sheet_doc_type_of(type_word);
  if (!doc.is_object() || !type) return fail(AppError::validation(kInvalid));
  std::optional<std::string> date;
  if (auto d = doc.find("date"); d != doc.end() && d->is_string()) date = d->get<std::string>();
  if (type == DocType::kFiche && (!date || !time::is_calendar_date(*date))) return fail(AppError::validation(kBadDate));
  const auto derived = consignes_sheet_id(project_id);
  if (!derived) return fail(AppError::validation(kBadId));
  std::optional<std::string> sheet_id;
  switch (*type) {
    case DocType::kConsignes:
      sheet_id = *derived;
      break;
    case DocType::kFiche:
      if (id && *id == *derived) return fail(AppError::validation(kInvalid));
      sheet_id = id;
      break;
  }

  // The stored row is read inside the transaction that writes, so that the revision checked is the one
  // replaced. Its author and creation stay the stored ones whatever the page sends.
  auto tx = TRY(conn.transaction());
  std::optional<std::string> stored_scan;
  bool found = false;
  if (sheet_id) {
    auto row = TRY((conn.query_optional<std::string, std::string, std::int64_t, std::string>(
        "SELECT project_id,doc_type,revision,payload FROM fiches_travail WHERE id=?1", *sheet_id)));
    if (row) {
      found = true;
      auto& [row_project, row_type, row_revision, row_payload] = *row;
      if (row_project != project_id || protocol::work_sheet_doc_type_of(row_type) != type)
        return fail(AppError::validation(kOtherProject));
      if (row_revision != expected_revision) return fail(AppError::validation(kStaleSave));
      const json stored = TRY(read_stored_work_sheet(row_payload));
      stored_scan = protocol::work_sheet_scan_source_id(stored);
      doc["createdBy"] = stored.contains("createdBy") ? stored["createdBy"] : json(nullptr);
      doc["createdAt"] = stored.contains("createdAt") ? stored["createdAt"] : json(nullptr);
    }
  }
  // A sheet not stored is new only when the page says so (revision 0, no id of its own): an id the page
  // holds that is gone was deleted meanwhile, and saving it again would bring it back.
  if (!found) {
    if (expected_revision != 0 || (type == DocType::kFiche && id)) return fail(AppError::validation(kNotFound));
    doc["createdBy"] = author;
    doc["createdAt"] = now;
    if (!sheet_id) sheet_id = new_id();
  }
  doc["updatedBy"] = author;
  doc["updatedAt"] = now;
  protocol::FicheTravail sheet{doc, false};
  if (!protocol::validate_work_sheet(sheet)) return fail(AppError::validation(kRuleFailed));
  // A newly named scan must be a file of this project already stored here: the sheet only points at it.
  const auto scan = protocol::work_sheet_scan_source_id(doc);
  if (scan && scan != stored_scan) {
    const bool exists = TRY(geo::geo_source_exists(conn, project_id, *scan));
    if (!exists) return fail(AppError::validation(kSheetScanMissing));
  }
  const std::string payload = qv::json::to_text(doc);
  const std::int64_t revision = expected_revision + 1;
  if (expected_revision <= 0) {
    TRY(conn.execute(
        "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7)",
        *sheet_id, project_id, type_word, date, revision, payload, now));
  } else {
    TRY(conn.execute("UPDATE fiches_travail SET sheet_date=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", date,
                     revision, payload, now, *sheet_id));
  }
  // The operation for the platform and the replaced scan's removal commit with the row, or none of them does.
  TRY(enqueue_work_sheet_operation(conn, project_id, *sheet_id, sheet, clock));
  if (stored_scan && scan != stored_scan) TRY(delete_work_sheet_scan(conn, project_id, *stored_scan));
  TRY(database::insert_audit_event(conn, scope.user().id, "work_sheet.save", "work_sheet", *sheet_id, clock));
  TRY(tx.commit());
  return item(*sheet_id, revision, std::move(doc));
}

Status work_sheet_delete(AppState& state, std::string_view project_id, std::string_view id,
                         std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {.writes = true}));
  auto& conn = scope.conn();
  const Clock& clock = scope.clock();
  TRY(require_sheet_project(conn, project_id, clock));
  TRY(scope.gate(project_id, true));
  auto row = TRY((conn.query_optional<std::string, std::string, std::int64_t>(
      "SELECT project_id,doc_type,revision FROM fiches_travail WHERE id=?1", id)));
  if (!row) return fail(AppError::validation(kNotFound));
  auto& [row_project, row_type, row_revision] = *row;
  // Only a dated sheet is deleted: the instructions stay the project's (their id is the project's own).
  if (row_project != project_id || protocol::work_sheet_doc_type_of(row_type) != DocType::kFiche)
    return fail(AppError::validation(kOtherProject));
  if (row_revision != expected_revision) return fail(AppError::validation(kStaleDelete));
  auto tx = TRY(conn.transaction());
  TRY(enqueue_work_sheet_operation(conn, project_id, id, protocol::FicheTravail{nullptr, true}, clock));
  TRY(delete_work_sheet_row(conn, id));
  TRY(database::insert_audit_event(conn, scope.user().id, "work_sheet.delete", "work_sheet", id, clock));
  TRY(tx.commit());
  return {};
}

Status delete_work_sheet_scan(database::Connection& tx, std::string_view project_id, std::string_view scan_id) {
  return geo::delete_geo_source_file(tx, project_id, scan_id);
}

// The sheet's scan goes with it, in the caller's transaction, so that no file outlives the sheet it was for.
Status delete_work_sheet_row(database::Connection& tx, std::string_view sheet_id) {
  auto row = TRY((tx.query_optional<std::string, std::string>(
      "SELECT project_id,payload FROM fiches_travail WHERE id=?1", sheet_id)));
  TRY(tx.execute("DELETE FROM fiches_travail WHERE id=?1", sheet_id));
  if (row) {
    const json doc = TRY(read_stored_work_sheet(std::get<1>(*row)));
    if (auto scan = protocol::work_sheet_scan_source_id(doc)) TRY(delete_work_sheet_scan(tx, std::get<0>(*row), *scan));
  }
  return {};
}

}  // namespace qv::commands::work_sheet
