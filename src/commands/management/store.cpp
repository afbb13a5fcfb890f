// The Management dossier store: document rows, their entries, their files and what derives from them.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/sync/kinds/outbox_files.hpp"
#include "database/sync/outbox.hpp"
#include "commands/geo/geo.hpp"
#include "commands/management/management.hpp"
#include "commands/management/page_services.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::management {

Result<protocol::ProjectDocument> parse_project_document(std::string_view payload) {
  auto doc = json::from_json<protocol::ProjectDocument>(payload);
  if (!doc) return fail(AppError::validation(kUnreadableDocumentMessage));
  return std::move(*doc);
}

const protocol::DocumentVersion* find_version(const protocol::ProjectDocument& doc, std::string_view version_id) {
  for (const auto& v : doc.versions) {
    if (v.id == version_id) return &v;
  }
  return nullptr;
}

Result<database::Blob> version_file_bytes(Connection& conn, std::string_view project_id,
                                          const protocol::DocumentVersion& version) {
  auto bytes = TRY(geo::geo_source_bytes(conn, project_id, version.hash));
  if (!bytes) return fail(AppError::validation(kFileNotReceivedMessage));
  return std::move(*bytes);
}

Result<LoadedDocument> load_project_document(guards::Scope& scope, std::string_view id, bool editable) {
  auto row = TRY((scope.conn().query_optional<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM project_documents WHERE id=?1", id)));
  if (!row) return fail(AppError::validation(kDocumentNotFoundMessage));
  auto& [project_id, revision, payload] = *row;
  TRY(scope.gate(project_id, editable));
  LoadedDocument out;
  out.document = TRY(parse_project_document(payload));
  out.project_id = std::move(project_id);
  out.revision = revision;
  return out;
}

Result<DocumentEntry> project_document_entry(Connection& conn, std::string_view id, std::int64_t revision,
                                             protocol::ProjectDocument document) {
  DocumentEntry entry;
  entry.sync = TRY(database::latest_operation_status(conn, protocol::EntityKind::kProjectDocument, id));
  entry.id = std::string(id);
  entry.revision = revision;
  entry.document = std::move(document);
  return entry;
}

AppError document_rule_error(std::string_view code) {
  if (code == protocol::kDocumentVersionImmutable) return AppError::validation(kVersionImmutableMessage);
  if (code == protocol::kDocumentManagerRequired) return AppError::forbidden(kManagerRequiredMessage);
  return AppError::validation(kInvalidDocumentMessage);
}

Result<DocumentEntry> save_project_document(guards::Scope& scope, std::string_view project_id, std::string_view id,
                                            std::int64_t stored_revision, const protocol::ProjectDocument* stored,
                                            const protocol::ProjectDocument& next) {
  Connection& conn = scope.conn();
  const SessionUser& user = scope.user();
  const Clock& clock = scope.clock();
  TRY(scope.gate(project_id, true));
  const std::string actor = TRY(scope.actor());
  if (auto code = protocol::authorize_project_document(next, stored, actor, scope.role() != guards::ProjectRole::Agent)) {
    return fail(document_rule_error(*code));
  }
  const std::int64_t revision = stored ? stored_revision + 1 : 1;
  const std::string payload = json::to_json(next);
  const std::string now = time::format_rfc3339(clock.wall());
  if (stored) {
    TRY(conn.execute("UPDATE project_documents SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision,
                     payload, now, id));
  } else {
    TRY(conn.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)",
                     id, project_id, revision, payload, now));
  }
  TRY(database::enqueue_project_document_operation(conn, project_id, id, next, clock));
  TRY(database::insert_audit_event(conn, user.id, "project_document.save", "project_document", id, clock));
  // The text index follows the write (the row's trigger queued the document), so a search has nothing to catch up.
  TRY(index_document_changes(conn, project_id));
  return project_document_entry(conn, id, revision, next);
}

Result<StoredFile> store_document_file(Connection& conn, std::string_view project_id, std::string_view name,
                                       std::string_view kind, std::span<const std::uint8_t> bytes) {
  StoredFile out;
  out.sha256 = sha256_hex(bytes);
  const std::string id = new_id();
  out.id = *json::Uuid::parse(id);
  TRY(geo::insert_geo_source_row(conn, id, project_id, name, out.sha256, kind, bytes));
  return out;
}

Result<std::optional<std::string>> installation_name(Connection& conn, std::string_view project_id,
                                                     std::string_view installation_id) {
  auto row = TRY(projects::installation_name(conn, project_id, installation_id));
  if (!row) return std::optional<std::string>();
  // A name that is not text is a damaged row, as a column of the wrong type is.
  if (!row->name || row->json_type != "text")
    return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  return std::optional<std::string>(std::move(*row->name));
}

Status purge_document_derived_data(Connection& conn, std::string_view project_id, std::string_view document_id,
                                   const protocol::ProjectDocument& stored) {
  // Passage rowids are the index rowids, so the index rows go by rowid rather than by a scan.
  TRY(conn.execute("DELETE FROM project_document_fts WHERE rowid IN(SELECT rowid FROM project_document_passages "
                   "WHERE document_id=?1)",
                   document_id));
  TRY(conn.execute("DELETE FROM project_document_passages WHERE document_id=?1", document_id));
  TRY(page_services().delete_document_pages(conn, document_id));
  // Each file once, in the order the versions name it (a version's text may share its import with
  // another version), and one pass over the project's payloads and plans for all of them together.
  std::vector<std::string> files;
  for (const auto& version : stored.versions) {
    for (const auto& [file_id, hash] : protocol::document_version_files(version)) {
      std::string file = file_id.to_string();
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
    }
  }
  if (files.empty()) return {};
  // A file is still named when another document of the project, a plan or a plan's history holds its id
  // text. Each text is read once and searched for every id here: SQLite's instr walks the text once per id,
  // byte by byte, which at a few thousand documents costs more than the reading.
  std::set<std::string> named;
  const auto search = [&](database::Row& row) -> Status {
    if (named.size() == files.size()) return {};
    const auto text = TRY(row.get<std::optional<std::string>>(0));
    if (!text) return {};
    for (const auto& file : files)
      if (!named.contains(file) && text->find(file) != std::string::npos) named.insert(file);
    return {};
  };
  TRY(conn.query("SELECT payload FROM project_documents WHERE project_id=?1 AND id<>?2", project_id, document_id,
                 search));
  if (named.size() < files.size()) {
    TRY(geo::visit_geo_plan_texts(conn, project_id, [&](std::string_view text) {
      for (const auto& file : files)
        if (!named.contains(file) && text.find(file) != std::string_view::npos) named.insert(file);
      return named.size() < files.size();
    }));
  }
  for (const auto& file : files) {
    if (!named.contains(file)) TRY(geo::delete_geo_source_file(conn, project_id, file));
  }
  return {};
}

// ---- Lookups for replication ----

Result<std::optional<std::tuple<std::string, std::string>>> stored_document_row(Connection& conn, std::string_view id) {
  return TRY((conn.query_optional<std::string, std::string>(
      "SELECT project_id,payload FROM project_documents WHERE id=?1", id)));
}

database::DbResult<std::string> sql_select_project_documents_payload(Connection& conn, std::string_view id) {
  return conn.query_row<std::string>("SELECT payload FROM project_documents WHERE id=?1", id);
}

void sql_select_project_documents_exists(std::set<DocumentReferenceEntry>& entries, Connection& conn) {
  for (auto it = entries.begin(); it != entries.end();) {
    const std::string project = (*it)[1].to_string();
    const std::string value = (*it)[2].to_string();
    auto in_documents = conn.query_row<bool>(
        "SELECT EXISTS(SELECT 1 FROM project_documents d,json_tree(d.payload) j WHERE d.project_id=?1 AND "
        "coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND j.value=?2)",
        project, value);
    const auto in_plans = [&] { return geo::geo_plans_hold_value(conn, project, value); };
    // Only a value checked and found nowhere stays.
    if (in_documents && !*in_documents && [&] {
          auto found = in_plans();
          return found && !*found;
        }()) {
      ++it;
    } else {
      it = entries.erase(it);
    }
  }
}

}  // namespace qv::commands::management
