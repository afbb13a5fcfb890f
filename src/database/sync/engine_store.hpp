#pragma once
// The statements of the sync engine (src/cloud/sync) on the replication tables: accepted states kept as
// bases, the rows a push may select, receipts and their history, conflicts, server restores. Like
// outbox.hpp, every function runs in the caller's transaction and opens none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/envelope.hpp"

namespace qv::database {

// ---- Bases ----

// Stores the state as the base of its entity, unless the stored base has a higher revision (an equal one
// is written over). An unreadable stored base or an unwritable state is sync_invalid_error().
Status upsert_sync_base(Connection& tx, const protocol::State& state);
// The same with the state's text already written (state_to_json(state)).
Status upsert_sync_base(Connection& tx, const protocol::State& state, std::string_view state_json);

// ---- Push selection ----

struct QueuedRow {
  std::int64_t sequence = 0;
  std::string operation_id;
  std::string request_json;
};

// The rows a push may send, in queue order: pending ones, and blocked ones whose dependency is accepted.
// `visit` answers false to stop reading (the rows beyond are not read).
Status visit_pushable_rows(Connection& conn, const std::function<Result<bool>(QueuedRow&&)>& visit);

// ---- Receipts ----

// The stored request of an operation; none when no row has that id.
Result<std::optional<std::string>> stored_request(Connection& conn, std::string_view operation_id);
// The base the operation was queued on; none when it has none (or no row has that id). Read apart from the
// request: only a conflict keeps it, and a VT book's base is as long as the book.
Result<std::optional<std::string>> stored_base(Connection& conn, std::string_view operation_id);
// Records a receipt on its operation only while the operation is pending or blocked.
Status settle_operation(Connection& tx, std::string_view operation_id, std::string_view status,
                        std::string_view receipt_json);
// Adds the receipt to the history unless the same receipt of the same operation is there.
Status record_receipt(Connection& tx, std::string_view operation_id, std::string_view receipt_json,
                      std::string_view received_at);
// Records a revision conflict of the operation, once.
Status record_conflict(Connection& tx, std::string_view operation_id, std::string_view entity_id,
                       const std::optional<std::string>& base_json, std::string_view local_json,
                       const std::optional<std::string>& remote_json);
// The requests of the entity's pending or blocked operations of `kind`, in queue order.
Result<std::vector<QueuedRow>> waiting_rows(Connection& conn, protocol::EntityKind kind, std::string_view entity_id);
// Every pending or blocked operation, in queue order.
Result<std::vector<QueuedRow>> all_waiting_rows(Connection& conn);
// Every open operation of the entity's `kind` superseded, and its unresolved conflicts of that kind removed.
Status supersede_open_operations(Connection& tx, protocol::EntityKind kind, std::string_view entity_id);
// A copy of the operation's payload queued as a new change of its project and entity (base and dependency
// taken afresh).
Status reenqueue_operation(Connection& tx, const protocol::Operation& operation, const Clock& clock);
// The operation's payload, or the receipt state's, marks a deletion (`data.deleted`).
bool payload_marks_deleted(const protocol::Payload& payload);
// The receipt's state is a deletion of the operation's own kind.
bool receipt_answers_deletion(const protocol::Operation& operation, const protocol::Receipt& receipt);
// The receipt follow-up of a kind whose entities are purged for good: a conflict with a remote deletion settles
// for the deletion (open operations superseded, the entity purged); a conflicting local deletion is queued
// again; an entity purged here meanwhile is purged again.
Status settle_purgeable_receipt(Connection& tx, const protocol::Operation& operation, const protocol::Receipt& receipt,
                                const std::function<Status(std::string_view project, std::string_view entity)>& purge,
                                const std::function<Result<bool>(std::string_view entity)>& purged,
                                const Clock& clock);
// Marks one operation superseded.
Status supersede_operation(Connection& tx, std::string_view operation_id);

// ---- Conflicts ----

struct ConflictRow {
  std::string operation_id;
  std::string entity_id;
  std::optional<std::string> base_json;
  std::string local_json;
  std::optional<std::string> remote_json;
  std::string reason;
  std::optional<std::string> current_base;  // the entity's stored base of the conflict's kind
};

// The open conflicts in ascending operation id, each with the entity's current base of its kind.
Result<std::vector<ConflictRow>> open_conflicts(Connection& conn);
// The request of the entity's newest operation of `kind`, whatever its status.
Result<std::optional<std::string>> latest_operation_text(Connection& conn, protocol::EntityKind kind,
                                                         std::string_view entity_id);
// The ids of the entity's operations of `kind` neither accepted nor superseded.
Result<std::vector<std::string>> open_operation_ids(Connection& conn, protocol::EntityKind kind,
                                                    std::string_view entity_id);
// Closes every open conflict of the entity (all kinds) as resolved by `resolved_by`.
Status resolve_entity_conflicts(Connection& tx, std::string_view entity_id, std::string_view resolved_by);

// ---- Server restores ----

// Unacknowledged "server_restored" rows.
Result<std::int64_t> awaiting_restores(Connection& conn);
// Every accepted operation back to pending, and the awaiting restores stamped at `now`.
Status acknowledge_restores(Connection& tx, std::string_view now);

}  // namespace qv::database
