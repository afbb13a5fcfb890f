// The replication glue of procedure sessions: the operation queued with each start and save, and the write
// of an accepted remote state. Kept together so that the outbox owner can take it over in one piece.

#include "database/sync/outbox.hpp"
#include "commands/procedure/sessions.hpp"
#include "domain/json/json.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::procedure {

Status enqueue_procedure_session(database::Connection& tx, std::string_view project_id, std::string_view session_id,
                                 const proc::ProcedureSession& session, const Clock& clock) {
  auto content = qv::json::buffer_text(proc::procedure_session_to_json(session));
  if (!content) return fail(AppError::validation(database::kSyncDataInvalidMessage));
  protocol::Payload payload{protocol::ProcedureSession{std::move(*content)}};
  return database::enqueue_entity_operation(tx, project_id, session_id, std::move(payload), std::nullopt, std::nullopt, clock);
}

Status apply_remote_procedure_session(database::Connection& tx, std::string_view project_id,
                                      std::string_view session_id, std::string_view event_id,
                                      std::int64_t server_revision, std::string_view accepted_at,
                                      const proc::ProcedureSession& session) {
  const std::string text = proc::procedure_session_to_json(session);
  TRY(tx.execute(
      "INSERT INTO procedure_sessions(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4) ON "
      "CONFLICT(id) DO UPDATE SET revision=procedure_sessions.revision+1,payload=excluded.payload,"
      "updated_at=excluded.updated_at",
      session_id, project_id, text, accepted_at));
  // The history keeps the platform's revision, not the local count.
  TRY(tx.execute("INSERT OR IGNORE INTO procedure_session_events VALUES(?1,?2,?3,?4,?5)", event_id, session_id,
                 server_revision, text, accepted_at));
  return {};
}

}  // namespace qv::commands::procedure
