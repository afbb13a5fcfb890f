// The rows of the kinds whose family is being built in its own folder (ITE sheets, procedure sessions,
// work sheets): their tables' purge and the ITE counters of the project list. Each row moves to its
// family's own files with the family; until then the kind is declared here so that the joined list is
// whole.

#include "commands/kind_lists.hpp"

#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"

namespace qv::commands {
namespace {

constexpr std::string_view kSheetCountsSql =
    "SELECT project_id,count(*),count(completed_at) FROM ite_sheets WHERE deleted_at IS NULL GROUP BY project_id";

Status count_sheets(database::Connection& conn, std::int64_t, database::ProjectCounts& counts) {
  return conn.query(kSheetCountsSql, [&](database::Row& row) -> Status {
    auto& c = counts[TRY(row.get<std::string>(0))];
    c["sheetCount"] = TRY(row.get<std::int64_t>(1));
    c["completedCount"] = TRY(row.get<std::int64_t>(2));
    return {};
  });
}

// A received session as the platform holds it, and its history entry (the server revision).
Status apply_session(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* session = state.payload.get_if<protocol::ProcedureSession>();
  if (!session) return fail(database::sync_invalid_error());
  const std::string id = state.entity_id.to_string();
  const std::string payload = json::to_json(*session);
  TRY(conn.execute("INSERT INTO procedure_sessions(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
                   "CONFLICT(id) DO UPDATE SET revision=procedure_sessions.revision+1,payload=excluded.payload,"
                   "updated_at=excluded.updated_at",
                   id, state.project_id.to_string(), payload, state.accepted_at));
  TRY(conn.execute("INSERT INTO procedure_session_events(id,session_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,"
                   "?5) ON CONFLICT(id) DO NOTHING",
                   state.operation_id.to_string(), id, state.revision, payload, state.accepted_at));
  return {};
}

constexpr std::string_view kSheetPurge[] = {
    "DELETE FROM reference_published_usages WHERE artifact_id IN(SELECT id FROM document_artifacts WHERE "
    "project_id=?1)",
    "DELETE FROM document_artifacts WHERE project_id=?1",
    "DELETE FROM reference_version_usages WHERE version_id IN(SELECT v.id FROM ite_versions v JOIN ite_sheets s ON "
    "s.id=v.sheet_id WHERE s.project_id=?1)",
    "DELETE FROM reference_usages WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_versions WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)",
    "DELETE FROM ite_sheets WHERE project_id=?1",
};
constexpr std::string_view kSessionPurge[] = {
    "DELETE FROM procedure_session_events WHERE session_id IN(SELECT id FROM procedure_sessions WHERE project_id=?1)",
    "DELETE FROM procedure_sessions WHERE project_id=?1",
};
constexpr std::string_view kWorkSheetPurge[] = {
    "DELETE FROM fiches_travail WHERE project_id=?1",
};

const database::ReplicatedKind kSheet[] = {
    {.kind = protocol::EntityKind::kSheet, .table = "ite_sheets", .project_purge = kSheetPurge, .count = &count_sheets},
};
const database::ReplicatedKind kSession[] = {
    {.kind = protocol::EntityKind::kProcedureSession,
     .table = "procedure_sessions",
     .apply_received = &apply_session,
     .project_purge = kSessionPurge},
};
const database::ReplicatedKind kWorkSheet[] = {
    {.kind = protocol::EntityKind::kFicheTravail, .table = "fiches_travail", .project_purge = kWorkSheetPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> ite_sheet_kinds() { return kSheet; }
std::span<const database::ReplicatedKind> procedure_session_kinds() { return kSession; }
std::span<const database::ReplicatedKind> work_sheet_kinds() { return kWorkSheet; }

}  // namespace qv::commands
