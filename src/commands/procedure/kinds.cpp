// The procedure session kind: a received session written through the family's own entry point, the local
// version kept over the platform's only while the platform's may still change, and the purge of a deleted
// project's sessions.

#include "commands/procedure/kinds.hpp"

#include <nlohmann/json.hpp>

#include "commands/procedure/sessions.hpp"
#include "database/sync/outbox.hpp"
#include "domain/json/json.hpp"
#include "protocol/payload.hpp"
#include "reference_protocol/procedure/session_rules.hpp"

namespace qv::commands::procedure {
namespace {

Status apply_received(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* received = state.payload.get_if<protocol::ProcedureSession>();
  if (!received) return fail(database::sync_invalid_error());
  auto session = proc::procedure_session_from_content(qv::json::Content(received->content));
  if (!session) return fail(database::sync_invalid_error());
  // The accepting operation names the session's history entry.
  return apply_remote_procedure_session(conn, state.project_id.to_string(), state.entity_id.to_string(),
                                        state.operation_id.to_string(), state.revision, state.accepted_at, *session);
}

// A session leaves only as the session commands would store it: readable and complete.
bool payload_valid(const protocol::Payload& payload) {
  const auto* received = payload.get_if<protocol::ProcedureSession>();
  if (!received) return false;
  auto session = proc::procedure_session_from_content(qv::json::Content(received->content));
  return session && proc::validate_procedure_session(*session);
}

constexpr std::string_view kSessionSubmittedMessage =
    "Dossier soumis ou validé : accepter la version distante, sans écrasement local.";

// The local version of a session may be kept over the platform's while the platform's is still a draft or
// sent back for review, or when the two are the same.
std::string_view session_local_refusal(const protocol::Payload& local, const protocol::Payload& remote) {
  const nlohmann::json mine = protocol::payload_to_value(local)["data"];
  const nlohmann::json theirs = protocol::payload_to_value(remote)["data"];
  const auto state = theirs.is_object() ? theirs.find("state") : theirs.end();
  const auto word = theirs.is_object() && state != theirs.end() && state->is_string()
                        ? proc::session_state(state->get_ref<const std::string&>())
                        : std::nullopt;
  const bool editable = word == proc::SessionState::kReviewRequired || word == proc::SessionState::kDraft;
  return !editable && !qv::json::values_equal(mine, theirs) ? kSessionSubmittedMessage : std::string_view();
}

constexpr database::Sql kPurge[] = {
    "DELETE FROM procedure_session_events WHERE session_id IN(SELECT id FROM procedure_sessions WHERE project_id=?1)",
    "DELETE FROM procedure_sessions WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kProcedureSession,
     .table = "procedure_sessions",
     .apply_received = &apply_received,
     .payload_valid = &payload_valid,
     .local_refusal = &session_local_refusal,
     .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::procedure
