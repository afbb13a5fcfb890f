// The Management document kind: a document travels after the files of its versions; its validity alerts
// are counted in the project list.

#include "commands/management/kinds.hpp"

#include "commands/management/management.hpp"
#include "commands/projects/projects.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "protocol/project_document.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::management {
namespace {

Status count_alerts(database::Connection& conn, std::int64_t today, database::ProjectCounts& counts) {
  return conn.query("SELECT project_id,payload FROM project_documents", [&](database::Row& row) -> Status {
    const std::string payload = TRY(row.get<std::string>(1));
    const projects::DocumentAlerts found = projects::document_alerts(std::span<const std::string>(&payload, 1), today);
    auto& c = counts[TRY(row.get<std::string>(0))];
    c.alerts_expired += found.expired;
    c.alerts_soon += found.soon;
    return {};
  });
}

std::vector<std::pair<protocol::Uuid, std::string>> document_files(const protocol::Payload& payload) {
  std::vector<std::pair<protocol::Uuid, std::string>> out;
  const auto* document = payload.get_if<protocol::ProjectDocument>();
  if (!document || document->deleted) return out;
  for (const auto& version : document->versions)
    for (auto& file : protocol::document_version_files(version)) out.push_back(std::move(file));
  return out;
}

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
  return {};
}

constexpr std::string_view kPurge[] = {
    "DELETE FROM project_document_fts WHERE project_id=?1",
    "DELETE FROM project_document_passages WHERE project_id=?1",
    "DELETE FROM document_ocr_pages WHERE project_id=?1",
    "DELETE FROM project_documents WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kProjectDocument,
     .table = "project_documents",
     .apply_received = &apply_received,
     .project_purge = kPurge,
     .count = &count_alerts,
     .files = &document_files,
     .payload_valid = &protocol::payload_is_valid},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::management
