#pragma once
// The owner of the replication tables: every statement on `sync_outbox`, `sync_bases`, `sync_conflicts`,
// `sync_receipt_history`, `sync_cursor` and `sync_reconciliation` is written in this folder (database/sync)
// and nowhere else. Features queue their changes, read the sync status of their rows and purge their
// entities through the functions below; the sync engine (cloud/sync) builds on them.
//
// Every function works on the connection it is given, inside the caller's transaction, and opens none:
// a change and its queued operation stand or fall together. Usual call, after the row and its audit event:
//   TRY(database::enqueue_entity_operation(tx, project_id, id, payload, std::nullopt, clock));
//
// On a workstation bound to no central profile nothing is queued. A payload that would not pass the
// platform's checks is refused before it is queued, and the caller's save rolls back.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"
#include "protocol/payload.hpp"

namespace qv::database {

inline constexpr std::string_view kSyncDataInvalidMessage = "Données de synchronisation invalides ; saisie conservée.";

// Longest operation text, in bytes: the heavy kinds (a VT book, a battery test, the start act of a VT book)
// and every other kind.
inline constexpr std::size_t kHeavyOperationTextLimit = 67'107'840;
inline constexpr std::size_t kOperationTextLimit = 1'047'552;

// Validation kSyncDataInvalidMessage, the answer to every unreadable or unwritable piece of sync data.
AppError sync_invalid_error();
// A UUID read from stored or given text, or sync_invalid_error().
Result<protocol::Uuid> parse_sync_uuid(std::string_view text);

// ---- The queue ---------------------------------------------------------------------------------------

// Whether a central profile is bound (the single row of `cloud_profile_binding`).
Result<bool> profile_is_bound(Connection& conn);

// A stored operation text read back; one that does not read is sync_invalid_error().
Result<protocol::Operation> read_stored_operation(std::string_view text);
// Its envelope alone (its payload only checked as JSON text), for a caller that needs no more of it.
Result<protocol::OperationEnvelope> read_stored_envelope(std::string_view text);
// The revision of a stored base's text, its payload only checked as JSON text; a text that does not read is
// sync_invalid_error().
Result<std::int64_t> stored_base_revision(std::string_view text);

// The byte limit of the operation text that carries `payload`.
std::size_t operation_text_limit(const protocol::Payload& payload);

// Whether a payload may be queued: the check of its kind's row (replicated_kinds.hpp). A kind without a row
// has nothing to pass and answers false, so that nothing unchecked leaves for the platform.
bool payload_is_valid(const protocol::Payload& payload);

// The base an outbox row `o` was queued on, as an SQL expression over that row (the alias is the caller's
// constant): kept beside the row (`sync_outbox_bases`) since the receipts stopped rewriting it with each
// receipt, in the row itself for an operation queued before; NULL for none. Only the row read decides when
// the base is beside it, so a reader that does not name it never reads it.
#define QV_OUTBOX_BASE(o)                                                                                  \
  "COALESCE((SELECT ob.base_json FROM sync_outbox_bases ob WHERE ob.sequence=" o ".sequence)," o ".base_json)"

// Writes the operation as its compact text and inserts it, status 'pending', with the text of the base
// state it was built on (none for an entity the platform never accepted), kept beside its row. The size limit is checked
// first, the payload check of the kind's row (replicated_kinds.hpp) second; either refusal is
// sync_invalid_error() and writes nothing.
// `clock` dates the row: pass the one that dates the change itself.
Status insert_outbox_operation(Connection& tx, const protocol::Operation& operation,
                               std::optional<std::string_view> base_json = std::nullopt,
                               const Clock& clock = system_clock());
// The same, with the base as the sync tables hold it: a stored text, or none.
Status insert_outbox_operation_on_base(Connection& tx, const protocol::Operation& operation,
                                       const std::optional<std::string>& base, const Clock& clock);

// Queues the change of one entity: nothing on an unbound workstation; otherwise the operation of the
// binding's organisation, based on the entity's accepted state (revision 0 without one) and depending on
// `after` when given, else on the entity's newest unresolved operation. Identifiers that are not UUIDs
// refuse the change with sync_invalid_error().
Status enqueue_entity_operation(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                protocol::Payload payload, std::optional<protocol::Uuid> after = std::nullopt,
                                std::optional<protocol::Uuid> resolves = std::nullopt,
                                const Clock& clock = system_clock());

// The id of the newest operation queued on this connection (read right after an enqueue, inside the
// caller's transaction, which holds the only writer).
Result<std::optional<protocol::Uuid>> last_queued_operation(Connection& tx);

// ---- Supersession ------------------------------------------------------------------------------------

// The statuses a supersession may replace.
enum class Superseded : std::uint8_t {
  kRejected,             // refused work only
  kRejectedOrConflict,   // refused or conflicting work (a deletion)
  kWaiting,              // pending or blocked work
  kOpen,                 // every status but accepted and superseded
};

// Marks the entity's operations of `kind` in those statuses superseded.
Status supersede_operations(Connection& tx, protocol::EntityKind kind, std::string_view entity_id, Superseded which);
// Removes the entity's unresolved conflicts whose local operation is of `kind`.
Status drop_unresolved_conflicts(Connection& tx, protocol::EntityKind kind, std::string_view entity_id);

// Supersede-then-queue for a record of a project-level kind: its refused operations (and, for a deletion,
// its conflicting ones with their open conflicts) give way, then the change is queued. Nothing at all on
// an unbound workstation.
Status enqueue_replacing_refused(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                 protocol::Payload payload, bool deletion, const Clock& clock = system_clock());

// Queues the change of one entity after the project's newest pending or blocked operation among `kinds`,
// so that the platform sees the records it refers to first; without one, after the entity's own unresolved
// operation (the ordinary rule).
Status enqueue_after_project_work(Connection& tx, std::string_view project_id, std::string_view entity_id,
                                  protocol::Payload payload, std::span<const protocol::EntityKind> kinds,
                                  const Clock& clock = system_clock());

// ---- Reads for the features --------------------------------------------------------------------------

// The status of the entity's newest operation of `kind`, if any.
Result<std::optional<std::string>> latest_operation_status(Connection& conn, protocol::EntityKind kind,
                                                           std::string_view entity_id);
// The same for every entity of `kind` at once (all of them, or those listed in `entity_ids`).
Result<std::unordered_map<std::string, std::string>> latest_operation_statuses(
    Connection& conn, protocol::EntityKind kind, std::optional<std::span<const std::string>> entity_ids = std::nullopt);
// An operation of the entity neither accepted nor superseded.
Result<bool> has_open_operation(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// An operation of the entity still waiting to be pushed (pending or blocked).
Result<bool> has_waiting_operation(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// The entities of `kind` in the project with an operation still waiting to be pushed, in one query (a
// listing asks once rather than per entity).
Result<std::set<std::string, std::less<>>> entities_with_waiting_operations(Connection& conn, protocol::EntityKind kind,
                                                                            std::string_view project_id);
// An accepted state stored for the entity.
Result<bool> has_sync_base(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// The stored accepted state of the entity, as its text.
Result<std::optional<std::string>> sync_base_text(Connection& conn, protocol::EntityKind kind,
                                                  std::string_view entity_id);
// The stored accepted states of `kind` whose project is `project_id`, as their texts.
Result<std::vector<std::string>> project_sync_base_texts(Connection& conn, protocol::EntityKind kind,
                                                         std::string_view project_id);
// Known to the platform or on its way there: a base, or an operation that was not superseded.
Result<bool> entity_replicated(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// Never queued and never accepted (superseded operations count as queued).
Result<bool> entity_never_sent(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// The entity's accepted state marks it deleted (`payload.data.deleted` is 1).
Result<bool> base_marks_deleted(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// A deletion queued (not superseded) or accepted for the entity: `payload.data.deleted` is 1.
Result<bool> deletion_known(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// The project's newest pending or blocked `project` operation.
Result<std::optional<std::string>> waiting_project_operation(Connection& conn, std::string_view project_id);
// Of the listed entities of `kind`, those with an operation refused, quarantined or superseded.
Result<std::vector<std::string>> entities_with_refused_operations(Connection& conn, protocol::EntityKind kind,
                                                                  std::span<const std::string> entity_ids);
// Of the listed entities of `kind`, those with a rejected or quarantined operation, each with the receipt
// code of its newest operation (none when that one has no code).
Result<std::map<std::string, std::optional<std::string>>> rejected_entity_codes(
    Connection& conn, protocol::EntityKind kind, std::span<const std::string> entity_ids);
// The projects in status "active" or "preparation" the platform knows (a `project` base or operation).
Result<std::vector<std::string>> synced_open_projects(Connection& conn);

// ---- Project creation waiting for the platform -------------------------------------------------------

// The project's creation waits in the outbox (pending or blocked, base revision 0) and was never accepted.
Result<bool> project_creation_unaccepted(Connection& conn, std::string_view project_id);
// Every such project at once.
Result<std::vector<std::string>> unaccepted_project_creations(Connection& conn);

// ---- Purges ------------------------------------------------------------------------------------------

// Removes the entity's stored accepted state.
Status delete_sync_base(Connection& tx, protocol::EntityKind kind, std::string_view entity_id);
// Removes the entity's settled operations (neither pending nor blocked) with their conflicts and receipt
// history; with `keep_dependencies`, an operation some waiting operation depends on stays. The entity's
// purge marker must be written first: the deletion guards of the tables let a row go only then.
Status forget_settled_operations(Connection& tx, protocol::EntityKind kind, std::string_view entity_id,
                                 bool keep_dependencies);
// Removes every conflict of the entity whose local operation is of `kind`, resolved or not.
Status forget_conflicts(Connection& tx, protocol::EntityKind kind, std::string_view entity_id);
// Removes every operation of the entity with its conflicts and receipt history, and its base.
Status forget_entity(Connection& tx, protocol::EntityKind kind, std::string_view entity_id);
// Removes the operations of `kind` whose request names `parent_id` at the JSON path `parent_path` (a record
// of a purged parent), with their conflicts and receipt history; with `bases`, their stored accepted states
// too (the path read on the state, whose payload sits where the request's does). The purge marker of the
// parent must be written first.
Status forget_children(Connection& tx, protocol::EntityKind kind, std::string_view parent_path,
                       std::string_view parent_id, bool bases);
// The DELETE statements of a deleted project's sync rows, each taking the project id as ?1, in the order
// the deletion guards accept.
std::span<const Sql> project_sync_purge_statements();

// ---- Upkeep ------------------------------------------------------------------------------------------

// Whether any queued operation, base of an operation or accepted state holds `text` (a quoted id).
Result<bool> sync_rows_mention(Connection& conn, std::string_view text);

// ---- The project snapshot (project_snapshot.cpp) ---------------------------------------------------

// Rebuilds the whole `Project` payload (project, company, sites, then installations) from the tables and
// queues it as the project's operation. Nothing on an unbound workstation.
Status project_snapshot(Connection& tx, std::string_view project_id, const Clock& clock = system_clock());

}  // namespace qv::database
