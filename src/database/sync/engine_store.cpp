/*
 * Moves queued operations through their outbox statuses and keeps the server's answers beside them
 * as bases, receipts and conflicts. A push draws its rows from visit_pushable_rows;
 * settle_operation then gives an operation its outcome, and an accepted one frees the rows blocked
 * on it without any write to them. The functions share no state but the tables. A failed statement
 * returns at once, leaving the steps already run for the caller's transaction to undo.
 */
#include "database/sync/engine_store.hpp"

#include <tuple>

#include <nlohmann/json.hpp>

#include "database/sync/outbox.hpp"

namespace qv::database {

Status upsert_sync_base(Connection& tx, const protocol::State& state) {
  return upsert_sync_base(tx, state, protocol::state_to_json(state));
}

Status upsert_sync_base(Connection& tx, const protocol::State& state, std::string_view state_json) {
  const std::string kind(state.payload.kind_name());
  const std::string entity = state.entity_id.to_string();
  auto stored = TRY(tx.query_optional<std::string>("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                   kind, entity));
  // With revision 7 stored, an incoming 6 returns success and writes nothing, while an incoming 7
  // replaces the text. A stored text whose revision cannot be read returns its error before
  // anything is overwritten.
  if (stored) {
    // A base never goes back to an older revision.
    if (TRY(stored_base_revision(*stored)) > state.revision) return {};
  }
  // The values are given without column names, so they follow the table's column order: another
  // ordinary column in sync_bases would make this insert fail.
  TRY(tx.execute("INSERT INTO sync_bases VALUES(?1,?2,?3) ON CONFLICT(kind,entity_id) DO UPDATE SET "
                 "state_json=excluded.state_json",
                 kind, entity, state_json));
  return {};
}

// Example: 3 is pending, 4 is blocked on 2, which is accepted, and 5 is blocked on 3. The visit
// gets 3 then 4; 5 stays out until 3 is accepted.
Status visit_pushable_rows(Connection& conn, const std::function<Result<bool>(QueuedRow&&)>& visit) {
  // The rows that may go, in queue order, from the index on (status, sequence) alone: the pending ones, merged
  // with the blocked ones whose dependency is accepted (their dependency kept beside the outbox, derived.sql). The
  // dependency's status is read from the index too: a row's status lies after its request, which a whole book
  // fills. Each request is then read when its turn comes, so that a batch reads the requests it measures and no
  // other, however long the queue behind it.
  auto candidates = TRY(conn.prepare(
      "SELECT sequence FROM sync_outbox INDEXED BY sync_outbox_pending WHERE status='pending' UNION ALL "
      "SELECT o.sequence FROM sync_outbox o INDEXED BY sync_outbox_pending JOIN sync_outbox_dependencies x ON "
      "x.sequence=o.sequence WHERE o.status='blocked' AND EXISTS(SELECT 1 FROM sync_outbox d INDEXED BY "
      "sync_outbox_pending WHERE d.status='accepted' AND d.sequence=x.dependency_sequence) ORDER BY 1"));
  // The candidates statement stays open while visit runs, so a visit that changes outbox statuses
  // may or may not alter the rows still to come.
  while (TRY(candidates.step())) {
    const std::int64_t sequence = TRY(candidates.row().get<std::int64_t>(0));
    auto stored = TRY((conn.query_optional<std::string, std::string>(
        "SELECT operation_id,request_json FROM sync_outbox WHERE sequence=?1", sequence)));
    // The request is read by a second query, so a sequence whose row is gone by then is passed
    // over without an error.
    if (!stored) continue;
    QueuedRow row;
    row.sequence = sequence;
    row.operation_id = std::move(std::get<0>(*stored));
    row.request_json = std::move(std::get<1>(*stored));
    // The row is handed over before the answer is known: the one for which visit returns false has
    // been read and moved too, and visit must keep it if it is needed later.
    if (!TRY(visit(std::move(row)))) break;
  }
  return {};
}

Result<std::optional<std::string>> stored_request(Connection& conn, std::string_view operation_id) {
  return TRY(conn.query_optional<std::string>("SELECT request_json FROM sync_outbox WHERE operation_id=?1",
                                              operation_id));
}

Result<std::optional<std::string>> stored_base(Connection& conn, std::string_view operation_id) {
  auto row = TRY(conn.query_optional<std::optional<std::string>>(
      "SELECT " QV_OUTBOX_BASE("o") " FROM sync_outbox o WHERE o.operation_id=?1", operation_id));
  // Two levels of optional fold into one: no such row, and a row whose base is NULL, both come
  // back as nothing.
  return row ? std::move(*row) : std::optional<std::string>();
}

Status settle_operation(Connection& tx, std::string_view operation_id, std::string_view status,
                        std::string_view receipt_json) {
  // The status filter makes a late or repeated receipt harmless: an operation already superseded
  // or settled keeps its status and receipt. The call still succeeds when no row changed, so
  // success does not prove that the receipt was stored.
  TRY(tx.execute("UPDATE sync_outbox SET status=?2,receipt_json=?3 WHERE operation_id=?1 AND "
                 "status IN('pending','blocked')",
                 operation_id, status, receipt_json));
  return {};
}

Status record_receipt(Connection& tx, std::string_view operation_id, std::string_view receipt_json,
                      std::string_view received_at) {
  // A receipt already kept for the operation is passed over by the table's own trigger.
  TRY(tx.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,?3)",
                 operation_id, receipt_json, received_at));
  return {};
}

Status record_conflict(Connection& tx, std::string_view operation_id, std::string_view entity_id,
                       const std::optional<std::string>& base_json, std::string_view local_json,
                       const std::optional<std::string>& remote_json) {
  // The first conflict recorded for an operation wins: a second one changes none of its texts and
  // does not reopen it if it was resolved. A NULL resolved_by is what marks a conflict as open.
  TRY(tx.execute("INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,resolved_by,"
                 "reason) VALUES(?1,?2,?3,?4,?5,NULL,'revision_conflict') ON CONFLICT(operation_id) DO NOTHING",
                 operation_id, entity_id, base_json, local_json, remote_json));
  return {};
}

namespace {

Result<std::vector<QueuedRow>> rows_of(std::vector<std::tuple<std::int64_t, std::string, std::string>> rows) {
  std::vector<QueuedRow> out;
  out.reserve(rows.size());
  // The texts are moved, not copied, since a request can be very long.
  for (auto& [sequence, id, text] : rows) out.push_back(QueuedRow{sequence, std::move(id), std::move(text)});
  return out;
}

}  // namespace

Result<std::vector<QueuedRow>> waiting_rows(Connection& conn, protocol::EntityKind kind, std::string_view entity_id) {
  return rows_of(TRY((conn.query_all<std::int64_t, std::string, std::string>(
      "SELECT sequence,operation_id,request_json FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND status "
      "IN('pending','blocked') ORDER BY sequence",
      entity_id, protocol::entity_kind_name(kind)))));
}

Result<std::vector<QueuedRow>> all_waiting_rows(Connection& conn) {
  return rows_of(TRY((conn.query_all<std::int64_t, std::string, std::string>(
      "SELECT sequence,operation_id,request_json FROM sync_outbox WHERE status IN('pending','blocked') ORDER BY "
      "sequence"))));
}

Status supersede_open_operations(Connection& tx, protocol::EntityKind kind, std::string_view entity_id) {
  TRY(supersede_operations(tx, kind, entity_id, Superseded::kOpen));
  return drop_unresolved_conflicts(tx, kind, entity_id);
}

// Only the project, entity and payload carry over; the old row is left as it is, so a caller that
// wants it out of the queue supersedes it first.
Status reenqueue_operation(Connection& tx, const protocol::Operation& operation, const Clock& clock) {
  return enqueue_entity_operation(tx, operation.project_id.to_string(), operation.entity_id.to_string(),
                                  operation.payload, std::nullopt, std::nullopt, clock);
}

bool receipt_answers_deletion(const protocol::Operation& operation, const protocol::Receipt& receipt) {
  // The state is tested first because a receipt may carry none, which counts as no deletion. A
  // deleted state of another kind does not count either.
  return receipt.state && receipt.state->payload.kind() == operation.payload.kind() &&
         payload_marks_deleted(receipt.state->payload);
}

Status settle_purgeable_receipt(Connection& tx, const protocol::Operation& operation, const protocol::Receipt& receipt,
                                const std::function<Status(std::string_view project, std::string_view entity)>& purge,
                                const std::function<Result<bool>(std::string_view entity)>& purged,
                                const Clock& clock) {
  const std::string project = operation.project_id.to_string();
  const std::string entity = operation.entity_id.to_string();
  const protocol::EntityKind kind = operation.payload.kind();
  const bool conflict = receipt.answer() == protocol::ReceiptStatus::kConflict;
  // The remote deletion is tested first, so when both sides deleted the entity it is purged here
  // and the local deletion is not queued again.
  if (conflict && receipt_answers_deletion(operation, receipt)) {
    TRY(supersede_open_operations(tx, kind, entity));
    TRY(purge(project, entity));
  } else if (conflict && payload_marks_deleted(operation.payload)) {
    // This must come before the requeue: in the other order, the new operation would be open too
    // and would be superseded with the old ones.
    TRY(supersede_open_operations(tx, kind, entity));
    TRY(reenqueue_operation(tx, operation, clock));
  }
  // Runs for every receipt, conflict or not, and after the purge above as well, so purge can be
  // called twice for one entity and has to bear it.
  if (TRY(purged(entity))) TRY(purge(project, entity));
  return {};
}

bool payload_marks_deleted(const protocol::Payload& payload) {
  const nlohmann::json value = protocol::payload_to_value(payload);
  const auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return false;
  const auto deleted = data->find("deleted");
  // Only a JSON true counts: a missing field, null, 1 or the text "true" all read as not deleted.
  return deleted != data->end() && deleted->is_boolean() && deleted->get<bool>();
}

Status supersede_operation(Connection& tx, std::string_view operation_id) {
  // Unlike settle_operation, this has no status filter: an accepted operation becomes superseded
  // too, and rows blocked on it are then no longer freed by it.
  TRY(tx.execute("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", operation_id));
  return {};
}

Result<std::vector<ConflictRow>> open_conflicts(Connection& conn) {
  std::vector<ConflictRow> out;
  // The kind of a conflict is read from its local_json, which must therefore be valid JSON:
  // json_extract raises an error on anything else, and that can fail the whole listing. An entity
  // without a base of that kind gives NULL.
  TRY(conn.query(
      "SELECT c.operation_id,c.entity_id,c.base_json,c.local_json,c.remote_json,c.reason,(SELECT b.state_json FROM "
      "sync_bases b WHERE b.entity_id=c.entity_id AND b.kind=json_extract(c.local_json,'$.payload.kind')) FROM "
      "sync_conflicts c WHERE c.resolved_by IS NULL ORDER BY c.operation_id",
      [&](Row& row) -> Status {
        ConflictRow c;
        // The indexes follow the order of the SELECT list; columns 2, 4 and 6 can be NULL and are
        // read as optionals.
        c.operation_id = TRY(row.get<std::string>(0));
        c.entity_id = TRY(row.get<std::string>(1));
        c.base_json = TRY(row.get<std::optional<std::string>>(2));
        c.local_json = TRY(row.get<std::string>(3));
        c.remote_json = TRY(row.get<std::optional<std::string>>(4));
        c.reason = TRY(row.get<std::string>(5));
        c.current_base = TRY(row.get<std::optional<std::string>>(6));
        out.push_back(std::move(c));
        return {};
      }));
  return out;
}

Result<std::optional<std::string>> latest_operation_text(Connection& conn, protocol::EntityKind kind,
                                                         std::string_view entity_id) {
  return TRY(conn.query_optional<std::string>(
      "SELECT request_json FROM sync_outbox WHERE entity_id=?1 AND kind=?2 ORDER BY sequence DESC LIMIT 1", entity_id,
      protocol::entity_kind_name(kind)));
}

Result<std::vector<std::string>> open_operation_ids(Connection& conn, protocol::EntityKind kind,
                                                    std::string_view entity_id) {
  // This is wider than waiting_rows: an operation settled with a status other than accepted is
  // still listed here, though it no longer waits to be sent.
  return TRY(conn.query_all<std::string>(
      "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND status NOT IN('accepted','superseded') "
      "ORDER BY sequence",
      entity_id, protocol::entity_kind_name(kind)));
}

Status resolve_entity_conflicts(Connection& tx, std::string_view entity_id, std::string_view resolved_by) {
  // Conflicts already resolved keep the resolved_by they were given first.
  TRY(tx.execute("UPDATE sync_conflicts SET resolved_by=?2 WHERE entity_id=?1 AND resolved_by IS NULL", entity_id,
                 resolved_by));
  return {};
}

Result<std::int64_t> awaiting_restores(Connection& conn) {
  return TRY(conn.query_row<std::int64_t>(
      "SELECT count(*) FROM sync_reconciliation WHERE reason='server_restored' AND acknowledged_at IS NULL"));
}

Status acknowledge_restores(Connection& tx, std::string_view now) {
  // This does not look at whether a restore is awaiting: called without one, it still queues every
  // accepted operation again. Rows blocked on those wait once more: if 4 is blocked on 3, it could
  // go while 3 was accepted, and now has to wait until 3 is accepted again.
  TRY(tx.execute("UPDATE sync_outbox SET status='pending' WHERE status='accepted'"));
  // Restores acknowledged earlier keep their first time.
  TRY(tx.execute("UPDATE sync_reconciliation SET acknowledged_at=?1 WHERE reason='server_restored' AND "
                 "acknowledged_at IS NULL",
                 now));
  return {};
}

}  // namespace qv::database
