// Reading ITE sheets and the small shared writes of the family. They run on the caller's connection and
// take no lock.

#include <string>

#include <nlohmann/json.hpp>

#include "commands/ite/ite.hpp"
#include "domain/text.hpp"
#include "guards/project_access.hpp"

namespace qv::commands::ite {

// A text that does not parse is reported as a storage error, since the fault lies in the stored
// row and not in the request. read_stored_ite_result does the same with the same message.
Result<IteInputs> read_stored_ite_inputs(std::string_view text) {
  auto inputs = protocol::ite::parse_ite_inputs(text);
  if (!inputs) return fail(AppError::storage(kUnreadableMessage));
  return std::move(*inputs);
}

Result<Calculation> read_stored_ite_result(std::string_view text) {
  auto result = protocol::ite::parse_calculation(text);
  if (!result) return fail(AppError::storage(kUnreadableMessage));
  return std::move(*result);
}

// Loads a live sheet in two reads, then checks access to its project, and only then parses the
// JSON. In that order a caller without access gets the access error even when the stored texts are
// unreadable.
Result<IteSheet> load_ite_sheet_checked(database::Connection& conn, std::string_view id, const Clock& clock) {
  auto row = conn.query_row<std::string, std::string, std::string, std::string, std::int64_t, std::string>(
      "SELECT id,title,input_json,result_json,revision,updated_at FROM ite_sheets WHERE id=?1 AND deleted_at IS NULL",
      id);
  if (!row) {
    // Only the absence of a row means "not found", which covers an unknown id and a soft-deleted
    // sheet alike; other database failures keep their own error.
    if (row.error().is_no_rows()) return fail(AppError::validation(kNotFoundMessage));
    return fail(row.error().to_app_error());
  }
  auto& [sheet_id, title, input_json, result_json, revision, updated_at] = *row;
  auto [project_id, completed_at] = TRY((conn.query_row<std::optional<std::string>, std::optional<std::string>>(
      "SELECT project_id,completed_at FROM ite_sheets WHERE id=?1", id)));
  // A sheet attached to no project has no project access to check.
  if (project_id) TRY(guards::require_project_access(conn, *project_id, clock));
  IteSheet sheet;
  sheet.inputs = TRY(read_stored_ite_inputs(input_json));
  sheet.result = TRY(read_stored_ite_result(result_json));
  sheet.project_id = std::move(project_id);
  sheet.completed_at = std::move(completed_at);
  sheet.id = std::move(sheet_id);
  sheet.title = std::move(title);
  sheet.revision = revision;
  sheet.updated_at = std::move(updated_at);
  return sheet;
}

// Joins the zone and the line, each replaced by its fallback when missing or blank: zone "Cuisine"
// with a line of spaces gives "Cuisine · " followed by kNoLineTitle.
std::string ite_sheet_title(const IteInputs& inputs) {
  auto part = [&](const char* key, std::string_view fallback) -> std::string {
    auto it = inputs.find(key);
    // A value kept with its spaces when it holds more than spaces.
    if (it != inputs.end() && text::is_non_blank(it->second)) return it->second;
    return std::string(fallback);
  };
  return part("zone", kNewZoneTitle) + " · " + part("line", kNoLineTitle);
}

// Copies the sheet's current reference usages under the version id, so that later changes to
// reference_usages do not reach the version. The INSERT names no columns: the selected ones must
// stay in the order of the target table's. A sheet without usages copies nothing and succeeds.
Status freeze_version_usages(database::Connection& conn, std::string_view version_id, std::string_view sheet_id) {
  TRY(conn.execute("INSERT INTO reference_version_usages SELECT ?1,id,edition_id,snapshot_json FROM reference_usages "
                   "WHERE sheet_id=?2",
                   version_id, sheet_id));
  return {};
}

// The same copy keyed by a published artifact, with the same dependence on the order of the
// table's columns.
Status freeze_published_usages(database::Connection& conn, std::string_view artifact_id, std::string_view sheet_id) {
  TRY(conn.execute("INSERT INTO reference_published_usages SELECT ?1,id,edition_id,snapshot_json FROM "
                   "reference_usages WHERE sheet_id=?2",
                   artifact_id, sheet_id));
  return {};
}

// Soft-deleted sheets are counted too.
Result<std::int64_t> project_sheet_count(database::Connection& conn, std::string_view project_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM ite_sheets WHERE project_id=?1", project_id));
}

// Gives the sheet only when the version is its newest, the sheet is live and it belongs to the
// project. For a sheet with versions 1, 2 and 3, the id of version 3 finds it and the id of
// version 2 gives an empty optional, not an error.
Result<std::optional<std::string>> sheet_of_newest_version(database::Connection& conn, std::string_view version_id,
                                                           std::string_view project_id) {
  return TRY(conn.query_optional<std::string>(
      "SELECT s.id FROM ite_versions v JOIN ite_sheets s ON s.id=v.sheet_id AND s.project_id=?2 AND s.deleted_at IS "
      "NULL WHERE v.id=?1 AND NOT EXISTS(SELECT 1 FROM ite_versions n WHERE n.sheet_id=v.sheet_id AND "
      "n.version>v.version)",
      version_id, project_id));
}

// Soft-deleted sheets and sheets without a project are in the list; the optional is empty for the
// latter.
Result<std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>> sheets_by_title(
    database::Connection& conn) {
  return TRY((conn.query_all<std::string, std::string, std::optional<std::string>>(
      "SELECT id,title,project_id FROM ite_sheets ORDER BY title")));
}

// The ids travel as one JSON array that json_each expands, so the statement stays the same for any
// number of them and an empty list simply matches nothing. Unknown ids are absent from the answer,
// a repeated id gives one row, and no order is set: match the rows by id, not by position.
Result<std::vector<std::tuple<std::string, std::optional<std::string>>>> version_projects(
    database::Connection& conn, const std::vector<std::string>& version_ids) {
  return TRY((conn.query_all<std::string, std::optional<std::string>>(
      "SELECT v.id,s.project_id FROM ite_versions v JOIN ite_sheets s ON s.id=v.sheet_id "
      "WHERE v.id IN(SELECT value FROM json_each(?1))",
      nlohmann::json(version_ids).dump())));
}

// Two kinds of absence: an unknown sheet is an error, while a sheet without a project is a success
// holding an empty optional.
Result<std::optional<std::string>> sheet_project(database::Connection& conn, std::string_view sheet_id) {
  return TRY(conn.query_row<std::optional<std::string>>("SELECT project_id FROM ite_sheets WHERE id=?1", sheet_id));
}

// Raises the counter alone and leaves updated_at and updated_by as they are. An id that matches no
// row is still a success.
Status bump_sheet_revision(database::Connection& conn, std::string_view sheet_id) {
  TRY(conn.execute("UPDATE ite_sheets SET revision=revision+1 WHERE id=?1", sheet_id));
  return {};
}

// The newest version of each live sheet of the project; a sheet never frozen does not appear. The
// order by id matters to prepare_project_records, which takes the first versions not yet indexed.
Result<std::vector<std::tuple<std::string, std::string, std::int64_t>>> current_versions(
    database::Connection& conn, std::string_view project_id) {
  return TRY((conn.query_all<std::string, std::string, std::int64_t>(
      "SELECT v.id,v.created_at,v.version FROM ite_versions v JOIN ite_sheets sh ON sh.id=v.sheet_id "
      "WHERE sh.project_id=?1 AND sh.deleted_at IS NULL "
      "AND NOT EXISTS(SELECT 1 FROM ite_versions w WHERE w.sheet_id=v.sheet_id AND w.version>v.version) "
      "ORDER BY v.id",
      project_id)));
}

// Any version of a live sheet can be read here, not just the newest. The number comes back as an
// untyped Value, so the caller can refuse one that is not an integer. No match is an empty
// optional.
Result<std::optional<
    std::tuple<std::string, database::Value, database::Blob, database::Blob, std::string, std::string>>>
project_version_row(database::Connection& conn, std::string_view project_id, std::string_view version_id) {
  // The JSON columns are read as bytes so that the caller may refuse text which is not UTF-8.
  return TRY((conn.query_optional<std::string, database::Value, database::Blob, database::Blob, std::string,
                                  std::string>(
      "SELECT v.sheet_id,v.version,v.input_json,v.result_json,v.created_by,v.created_at FROM ite_versions v "
      "JOIN ite_sheets s ON s.id=v.sheet_id WHERE s.project_id=?1 AND s.deleted_at IS NULL AND v.id=?2",
      project_id, version_id)));
}

// Returns the raw database result so that the caller can tell a missing row from a failure, as
// load_ite_sheet_checked does with is_no_rows().
database::DbResult<std::tuple<std::optional<std::string>, std::string, std::string, std::int64_t, std::string,
                              std::string>>
live_sheet_row(database::Connection& conn, std::string_view sheet_id) {
  return conn.query_row<std::optional<std::string>, std::string, std::string, std::int64_t, std::string, std::string>(
      "SELECT s.project_id,s.input_json,s.result_json,s.revision,s.updated_at,s.updated_by FROM ite_sheets s "
      "WHERE s.id=?1 AND s.deleted_at IS NULL",
      sheet_id);
}

// Finds a version by its number within the sheet. The sheet's own row is not consulted, so its
// deletion mark does not hide its versions.
database::DbResult<std::tuple<std::string, std::string, std::string, std::string>> sheet_version_row(
    database::Connection& conn, std::string_view sheet_id, std::int64_t version) {
  return conn.query_row<std::string, std::string, std::string, std::string>(
      "SELECT v.input_json,v.result_json,v.created_at,v.created_by FROM ite_versions v WHERE v.sheet_id=?1 AND "
      "v.version=?2",
      sheet_id, version);
}

// A missing or soft-deleted sheet is an error, not revision 0.
Result<std::int64_t> live_sheet_revision(database::Connection& conn, std::string_view sheet_id) {
  return TRY(conn.query_row<std::int64_t>("SELECT revision FROM ite_sheets WHERE id=?1 AND deleted_at IS NULL",
                                          sheet_id));
}

}  // namespace qv::commands::ite
