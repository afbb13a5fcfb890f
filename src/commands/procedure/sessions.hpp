#pragma once
// Procedure sessions: one run of a published procedure on a piece of equipment, stored whole (its
// document included) in `procedure_sessions`, journaled in `procedure_session_events` and replicated as
// the kind "procedure_session"; and the export of a synchronised session's evidence folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/documentary_client.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "reference_protocol/procedure/session.hpp"

namespace qv::commands::procedure {

namespace proc = qv::reference_protocol::procedure;

Result<nlohmann::json> procedure_sessions(AppState& state, std::string_view project_id);
Result<nlohmann::json> procedure_session_start(AppState& state, std::string_view project_id,
                                               std::string_view revision_id, std::string_view equipment,
                                               std::string_view location);
Result<nlohmann::json> procedure_session_save(AppState& state, std::string_view id, std::int64_t expected_revision,
                                              const proc::ProcedureSession& session);

// What the export proves before it asks for the folder, and again around the save dialog.
struct ExportReadiness {
  std::string project_id;
  std::int64_t base_revision = 0;
  std::optional<std::string> organization_id;
  bool operator==(const ExportReadiness&) const = default;
};
Result<ExportReadiness> session_export_ready(AppState& state, std::string_view session_id,
                                             std::int64_t expected_revision);

// Writes the verified PDF where the user chooses; none when the dialog is cancelled.
Result<std::optional<std::string>> save_evidence_pdf(App& app, std::string_view session_id,
                                                     std::int64_t expected_revision, const ExportReadiness& ready,
                                                     std::uint64_t generation, const std::string& pdf);
// The export: readiness, the documentary server's folder of the synchronised revision, checked, then saved.
Result<nlohmann::json> export_session(App& app, std::string_view session_id, std::int64_t expected_revision,
                                      const qv::cloud::RetryWait& wait);
Result<nlohmann::json> procedure_session_export(App& app, std::string_view id, std::int64_t expected_revision);

// ---- Replication of the kind "procedure_session" (the sync engine calls the apply side) ----

// Queues the session's operation inside the caller's transaction; nothing on an unbound workstation.
Status enqueue_procedure_session(database::Connection& tx, std::string_view project_id, std::string_view session_id,
                                 const proc::ProcedureSession& session, const Clock& clock);
// Writes an accepted remote state of a session (local revision 1 on insert, one more on each update) and
// journals it under `event_id` with the platform's revision and acceptance time, inside the caller's
// transaction.
Status apply_remote_procedure_session(database::Connection& tx, std::string_view project_id,
                                      std::string_view session_id, std::string_view event_id,
                                      std::int64_t server_revision, std::string_view accepted_at,
                                      const proc::ProcedureSession& session);

}  // namespace qv::commands::procedure
