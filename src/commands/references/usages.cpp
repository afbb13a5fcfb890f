// The library changes by which a sheet or a rule engine cites an edition: the citation keeps a snapshot of
// the notice, the edition and its files as they stood, so that it stays readable when the library changes.

#include "commands/ite/ite.hpp"
#include "commands/references/change.hpp"
#include "commands/references/library.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/json/json.hpp"
#include "domain/messages.hpp"
#include "guards/project_access.hpp"

namespace qv::commands::references {
using nlohmann::json;

namespace {

// A missing key, a null or a value of another type gives an empty string, so a null column never
// raises a type error. The caller cannot tell these cases apart from a stored empty text.
std::string usage_text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An official row (no local author) carries the editorial author the catalogue gave it, when known.
Status add_editorial_author(database::Connection& conn, json& row, std::string_view kind) {
  auto author = row.find("created_by");
  // Only an absent or null created_by goes on to the lookup; a row with a local author is left as
  // it is.
  if (author != row.end() && !author->is_null()) return {};
  auto stored = TRY(conn.query_optional<std::string>(
      "SELECT author_json FROM reference_remote_entities WHERE kind=?1 AND local_id=?2", kind,
      usage_text(row, "id")));
  // No stored provenance is not an error: the row goes on without an editorial_author key. Text
  // that is stored but does not parse fails the whole snapshot instead.
  if (!stored) return {};
  auto parsed = qv::json::parse(*stored);
  if (!parsed) return fail(invalid("Provenance éditoriale invalide."));
  row["editorial_author"] = std::move(*parsed);
  return {};
}

// A sheet of a project this workstation may not reach cannot cite or drop a citation.
Status require_sheet_project_access(database::Connection& conn, const std::string& sheet) {
  // The lookup has two layers: the outer one tells whether the query worked, the inner one whether
  // a project was found. With no project there is nothing to check, and the change goes on.
  auto project = ite::sheet_project(conn, sheet);
  if (!project) return fail(AppError::storage(kStorageFailureMessage));
  if (!*project) return {};
  return guards::require_project_access(conn, **project);
}

}  // namespace

// The edition is read first because its document_id leads to the document row. Both kinds of
// citation store this same shape, and an edition with no attached file still gives a snapshot,
// with an empty files list.
Result<json> edition_snapshot(database::Connection& conn, std::string_view edition_id) {
  json edition = TRY(row_by_id(conn, "reference_editions", edition_id));
  json document = TRY(row_by_id(conn, "reference_documents", usage_text(edition, "document_id")));
  TRY(add_editorial_author(conn, document, "document"));
  TRY(add_editorial_author(conn, edition, "edition"));
  auto files = TRY(query_json_rows(conn,
                                   "SELECT f.id,f.sha256,f.original_name FROM reference_files f JOIN "
                                   "reference_edition_files x ON x.file_id=f.id WHERE x.edition_id=?1",
                                   edition_id));
  return json{{"document", std::move(document)}, {"edition", std::move(edition)}, {"files", json(std::move(files))}};
}

// Everything that can refuse the citation because of the sheet, the edition, its files or the
// purpose comes before the INSERT. The snapshot is taken from the library as it stands now, then
// wrapped with the paragraph and purpose.
Status change_usage(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string edition = TRY(required_text_field(data, "editionId"));
  const std::string sheet = TRY(required_text_field(data, "sheetId"));
  TRY(require_sheet_project_access(c.conn, sheet));
  json snapshot = TRY(edition_snapshot(c.conn, edition));
  // Without this test the integrity loop below would run over an empty list and pass, and the
  // citation would be stored with no file behind it.
  if (!TRY(c.conn.query_row<std::int64_t>("SELECT EXISTS(SELECT 1 FROM reference_edition_files WHERE edition_id=?1)",
                                          edition)))
    return fail(invalid("Importez le PDF avant de déclarer son utilisation."));
  auto files = TRY(c.conn.query_all<std::string>("SELECT file_id FROM reference_edition_files WHERE edition_id=?1",
                                                  edition));
  // One file that fails its verification stops the change before any row is written.
  for (const auto& file : files) TRY(database::verify_reference_file_integrity(c.conn, c.objects, file));
  const std::string paragraph = json_text(data, "paragraph");
  const std::string purpose = TRY(required_text_field(data, "purpose"));
  json usage = {{"paragraph", paragraph}, {"purpose", purpose}, {"reference", std::move(snapshot)}};
  // The INSERT names no columns, so the eight values must follow the column order of the table. A
  // column added or moved there must be matched here.
  TRY(c.conn.execute("INSERT INTO reference_usages VALUES(?1,?2,?3,?4,?5,?6,?7,?8)", c.id, edition, sheet, paragraph,
                     json_text(data, "purpose"), usage.dump(), c.session.id, now_local_rfc3339()));
  // The citation lives in its own table, so the sheet's revision has to be moved explicitly, on
  // adding as on removing.
  TRY(ite::bump_sheet_revision(c.conn, sheet));
  c.document_id = usage_text(TRY(row_by_id(c.conn, "reference_editions", edition)), "document_id");
  // Moved out only now, since the INSERT above still needed it for dump().
  c.after = std::move(usage);
  return {};
}

// A rule engine's citation is tied to a rule key and an engine version, both required, and to no
// sheet, hence no project check and no revision to move. The snapshot is stored bare, with the
// paragraph in its own column rather than wrapped around it.
Status change_rule_usage(ChangeContext& c) {
  const auto& data = c.change.data;
  const std::string edition = TRY(required_text_field(data, "editionId"));
  const std::string rule = TRY(required_text_field(data, "ruleKey"));
  const std::string engine = TRY(required_text_field(data, "engineVersion"));
  json snapshot = TRY(edition_snapshot(c.conn, edition));
  TRY(c.conn.execute("INSERT INTO reference_rule_usages VALUES(?1,?2,?3,?4,?5,?6,?7,?8)", c.id, edition, rule, engine,
                     json_text(data, "paragraph"), snapshot.dump(), c.session.id, now_local_rfc3339()));
  c.document_id = usage_text(TRY(row_by_id(c.conn, "reference_editions", edition)), "document_id");
  c.after = std::move(snapshot);
  return {};
}

// The row is read before it is deleted because it alone gives the sheet to check and bump and the
// edition that leads to the document.
Status change_remove_usage(ChangeContext& c) {
  c.before = TRY(row_by_id(c.conn, "reference_usages", c.id));
  const std::string sheet = usage_text(c.before, "sheet_id");
  // The access check uses the sheet named by the stored row, not one sent with the request.
  TRY(require_sheet_project_access(c.conn, sheet));
  TRY(c.conn.execute("DELETE FROM reference_usages WHERE id=?1", c.id));
  TRY(ite::bump_sheet_revision(c.conn, sheet));
  c.document_id =
      usage_text(TRY(row_by_id(c.conn, "reference_editions", usage_text(c.before, "edition_id"))), "document_id");
  return {};
}

}  // namespace qv::commands::references
