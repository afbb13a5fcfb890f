// The Management document kind: a document travels after the files of its versions; its validity alerts
// are counted in the project list.

#include "commands/management/kinds.hpp"

#include "commands/geo/sync_files.hpp"
#include "commands/management/management.hpp"
#include "commands/projects/projects.hpp"
#include "database/sync/kinds/act_file_repairs.hpp"
#include "database/sync/kinds/file_reads.hpp"
#include "database/sync/kinds/file_repairs.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "protocol/project_document.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::management {
namespace {

constexpr std::string_view kExpired = "alertsExpired";
constexpr std::string_view kSoon = "alertsSoon";
constexpr std::string_view kFigures[] = {kExpired, kSoon};

// Only the documents of a section that carries validity dates are read and parsed at each listing; SQLite's
// own reader picks them out first, so a dossier of plans and reports costs no record reading. A payload that
// is not JSON is passed over there as the strict reader passes it over.
constexpr std::string_view kAlertDocumentsSql =
    "SELECT project_id,payload FROM project_documents WHERE CASE WHEN json_valid(payload) THEN "
    "json_extract(payload,'$.section') END IN(" QV_ALERT_SECTIONS_SQL ")";

Status count_alerts(database::Connection& conn, std::int64_t today, database::ProjectCounts& counts) {
  return conn.query(kAlertDocumentsSql, [&](database::Row& row) -> Status {
    const std::string payload = TRY(row.get<std::string>(1));
    const projects::DocumentAlerts found = projects::document_alerts(std::span<const std::string>(&payload, 1), today);
    auto& c = counts[TRY(row.get<std::string>(0))];
    c[kExpired] += found.expired;
    c[kSoon] += found.soon;
    return {};
  });
}

// A document travels after its files: it waits while one of them is purged on the platform or not wholly
// accepted there. A deletion names no file.
Result<bool> files_on_platform(database::Connection& conn, const protocol::Operation& operation) {
  const auto* document = operation.payload.get_if<protocol::ProjectDocument>();
  if (!document || document->deleted) return true;
  for (const auto& version : document->versions) {
    for (const auto& [source, hash] : protocol::document_version_files(version)) {
      if (TRY(database::is_source_purged(conn, source.to_string()))) return false;
      if (!TRY(geo::file_on_platform(conn, operation, source, hash))) return false;
    }
  }
  return true;
}

constexpr database::Repair kRepairs[] = {
    {.step = 5, .run = &database::repair_project_documents},
    {.step = 6, .run = &database::repair_incomplete_document_sources},
};

// A received document replaces the stored one; a deletion also removes what was derived from the previous
// version (passages, OCR pages, files nothing else names). A previous payload that does not read is passed over.
Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* document = state.payload.get_if<protocol::ProjectDocument>();
  if (!document) return fail(database::sync_invalid_error());
  const std::string id = state.entity_id.to_string();
  const std::string project = state.project_id.to_string();
  auto previous = TRY(conn.query_optional<std::string>("SELECT payload FROM project_documents WHERE id=?1", id));
  TRY(conn.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
                   "CONFLICT(id) DO UPDATE SET revision=project_documents.revision+1,payload=excluded.payload,"
                   "updated_at=excluded.updated_at",
                   id, project, json::to_json(*document), state.accepted_at));
  if (document->deleted && previous) {
    if (auto stored = json::from_json<protocol::ProjectDocument>(*previous))
      TRY(purge_document_derived_data(conn, project, id, *stored));
  }
  // The received document, and any text that came for the project's documents, are indexed now.
  TRY(index_document_changes(conn, project));
  return {};
}

constexpr database::Sql kPurge[] = {
    "DELETE FROM project_document_fts WHERE project_id=?1",
    "DELETE FROM project_document_passages WHERE project_id=?1",
    "DELETE FROM project_documents WHERE project_id=?1",
    "DELETE FROM project_document_index_queue WHERE project_id=?1",
    "DELETE FROM project_document_text_names WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kProjectDocument,
     .table = "project_documents",
     .apply_received = &apply_received,
     .payload_valid = &protocol::record_payload_is_valid<protocol::ProjectDocument, &protocol::validate_project_document>,
     .ready_to_push = &files_on_platform,
     .repairs = kRepairs,
     .project_purge = kPurge,
     .figures = kFigures,
     .count = &count_alerts},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::management
