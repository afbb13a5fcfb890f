#pragma once
// The business sync engine, local side: the push batch, receipts and their follow-ups, conflicts and their
// resolution, the acknowledgement of a server restore, and the one writer of accepted states into the
// business tables. Plain work on the profile database: no thread, and no transaction of its own (the callers
// — the sync cycle and the two commands of commands/sync — open them). Every statement on the replication
// tables is database/sync's; the kinds' own work is reached through their rows (replicated_kinds.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"

namespace qv::guards {
class ProjectAccessSnapshot;
}

namespace qv::cloud::sync {

inline constexpr std::size_t kPushBatchOperations = 32;
inline constexpr std::size_t kPushBatchBytes = 1'048'575;
inline constexpr std::size_t kPushEnvelopeBytes = 32;
// A heavy operation longer than this travels alone.
inline constexpr std::size_t kLargeOperationBytes = 1'048'512;

inline constexpr std::string_view kRemoteChangedMessage =
    "La version distante a changé. Comparez à nouveau avant de résoudre.";
inline constexpr std::string_view kVersionsDifferMessage = "Les versions diffèrent : une vérification est nécessaire.";
inline constexpr std::string_view kServerRestoredMessage =
    "Le serveur a été restauré. Comparez puis lancez la réconciliation ; toutes les branches locales restent "
    "conservées.";

// The operations of the next push, in queue order, their lightened file bytes put back.
struct PushBatch {
  std::vector<protocol::Operation> operations;
  // Their JSON texts, one for each operation (written once, to measure them, and sent as they are).
  std::vector<std::string> texts;
};

// Reads only. At most 32 operations whose texts (plus 32 for the envelope and one separator each) stay
// within 1,048,575 bytes; a heavy operation over 1,048,512 bytes goes alone. An operation whose file bytes
// are gone, or one its row holds back (a document whose files the platform does not hold yet), waits. An unreadable stored operation
// refuses the whole selection (sync_invalid_error) and is logged with its id and sequence.
Result<PushBatch> list_pushable_operations(database::Connection& conn);

// Settles one receipt of a push reply, in the reply's transaction (any error: the caller rolls the whole
// reply back).
Status apply_sync_receipt(database::Connection& tx, const protocol::Receipt& receipt, const Clock& clock = system_clock());
// The same with the files read for the receipts of one reply kept in `cache` (an accepted file chunk is
// stored light when its bytes are the local file's).
Status apply_sync_receipt(database::Connection& tx, const protocol::Receipt& receipt, database::SyncFileCache& cache,
                          const Clock& clock = system_clock());

// Re-issues the waiting operations chained behind a rejected one on the current base.
Status rebase_pending_operations(database::Connection& tx, const protocol::OperationEnvelope& rejected,
                                 const Clock& clock = system_clock());

// Writes an accepted state into the business tables through its kind's row (after the placeholder user of
// its author); a kind whose family is not built answers the unavailable error.
Status apply_remote_entities(database::Connection& tx, const protocol::State& state, const Clock& clock = system_clock());

// The placeholder row of a state's author (no password: local sign-in stays impossible); an existing row of
// that id is kept as it is.
Status ensure_remote_user(database::Connection& tx, const protocol::State& state);

// Records the frozen version a state carries, through its kind's row (numbered after the entity's last one).
// Nothing for a kind that freezes none, a deleted record, a state without a version, or a version already here.
Status apply_frozen_version(database::Connection& tx, const protocol::State& state, const Clock& clock = system_clock());

// The same, only when the kind's business table holds the state's entity: a pulled or settled state whose
// business row is not written still brings the version it froze.
Status apply_frozen_version_if_held(database::Connection& tx, const protocol::State& state,
                                    const Clock& clock = system_clock());

// The open conflicts of reachable projects, in ascending operation id.
Result<nlohmann::json> list_unresolved_conflicts(database::Connection& conn, const Clock& clock = system_clock());
// The same with the conflicts of the projects this workstation holds back (`access`: granted, or made here, and
// refused only because their authorisation does not hold now), each marked with "refusal", the words of that
// project's commands: as the status command shows them.
Result<nlohmann::json> list_unresolved_conflicts(database::Connection& conn, const guards::ProjectAccessSnapshot& access,
                                                 ProcessState& process);

// Compares two payloads by their JSON values.
Result<bool> payloads_identical(const protocol::Payload& a, const protocol::Payload& b);

// Settles one conflict with "local", "remote" or "identical", in the caller's transaction. A conflict of a project
// not reachable now answers that project's refusal (guards::project_refusal, on `process`).
Status resolve_sync_conflict(database::Connection& tx, std::string_view operation_id, std::string_view choice,
                             std::int64_t remote_revision, const Clock& clock = system_clock(),
                             ProcessState& process = process_state());

// Puts every accepted operation back to pending and stamps the awaiting server restores; refused when none
// awaits.
Status acknowledge_server_restore(database::Connection& tx, const Clock& clock = system_clock());

}  // namespace qv::cloud::sync
