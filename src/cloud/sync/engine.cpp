/*
 * Turns the local outbox into push batches, settles the platform's receipts against it and lets a
 * user close a conflict by queueing a resolving operation. A stored operation is selected and
 * measured by list_pushable_operations; its receipt later reaches apply_sync_receipt, which
 * updates the outbox row, the entity's base and, for some kinds, the business tables. A rejection
 * or a resolution supersedes the operations chained behind it and queues them again under new ids.
 * What differs between kinds is looked up in their replicated-kind row, where a missing hook
 * usually means nothing to do. Failures return midway through the writes, so the caller's
 * transaction must roll them back.
 */
#include "cloud/sync/engine.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "cloud/local_accounts.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"
#include "database/sql/profile_binding.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;
using protocol::EntityKind;
using protocol::Operation;
using protocol::Payload;
using protocol::State;
using protocol::Uuid;

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::cloud::sync";

std::string now_text(const Clock& clock) { return time::format_rfc3339(clock.wall()); }

// The mark of a light file payload's `data` as written: "\u0001" (database::mark_payload_data).
constexpr std::size_t kWrittenMarkBytes = 6;

// Heaviness comes from the text limit of the payload, not from its present length: a short
// operation can be heavy too, which is why list_pushable_operations tests the length separately.
bool is_heavy(const Payload& payload) {
  return database::operation_text_limit(payload) == database::kHeavyOperationTextLimit;
}

// A kind with no row or no hook is ready at once. An error from the hook is passed on as an error,
// not read as "not ready".
Result<bool> ready_to_push(Connection& conn, const Operation& operation) {
  const database::ReplicatedKind* row = database::replicated_kind(operation.payload.kind());
  return !row || !row->ready_to_push || TRY(row->ready_to_push(conn, operation));
}

// Parsing runs with exceptions off, so broken text comes back as a discarded value and is turned
// into the sync error here. An empty text is refused the same way.
Result<nlohmann::json> json_value(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(database::sync_invalid_error());
  return value;
}

}  // namespace

Status ensure_remote_user(Connection& tx, const State& state) {
  const std::string author = state.author_id.to_string();
  return local_account_services().ensure_author(tx, author, state.author_name, state.accepted_at);
}

// A kind without the hook answers success, so callers can pass a state of whatever kind without
// testing it first.
Status apply_frozen_version(Connection& tx, const State& state, const Clock& clock) {
  const database::ReplicatedKind* row = database::replicated_kind(state.payload.kind());
  if (!row || !row->record_frozen_version) return {};
  return row->record_frozen_version(tx, state, clock);
}

// The presence test goes through the kind's own hook: without a `holds` hook nothing is recorded,
// even if the kind could record frozen versions.
Status apply_frozen_version_if_held(Connection& tx, const State& state, const Clock& clock) {
  const database::ReplicatedKind* row = database::replicated_kind(state.payload.kind());
  if (!row || !row->holds || !TRY(row->holds(tx, state.entity_id.to_string()))) return {};
  return apply_frozen_version(tx, state, clock);
}

// Walks the queue with a callback whose answer steers it: true goes on to the next row, also after
// skipping one that must wait, and false closes the batch. `running` starts at the 32 envelope
// bytes, so the limits are compared with the size of the whole request rather than the sum of the
// texts.
Result<PushBatch> list_pushable_operations(Connection& conn) {
  PushBatch batch;
  database::SyncFileCache cache;
  std::size_t running = kPushEnvelopeBytes;
  TRY(database::visit_pushable_rows(conn, [&](database::QueuedRow&& row) -> Result<bool> {
    auto operation = protocol::operation_from_json(row.request_json);
    if (!operation) {
      // The whole selection is refused; the log names the row so that it can be found and repaired.
      log::get(kLogTarget)->error("Opération de synchronisation illisible : {} (séquence {})", row.operation_id,
                                  row.sequence);
      return fail(database::sync_invalid_error());
    }
    const std::string project = operation->project_id.to_string();
    const std::string entity = operation->entity_id.to_string();
    // A light file operation is written once, with a mark in its `data`, and measured with the length of the
    // Base64 of its bytes in the mark's place: the Base64 is made only once the operation is in the batch (not
    // for the row that ends it), and put in the text written rather than the whole text written again.
    std::optional<std::size_t> restored;
    if (database::payload_is_light(operation->payload)) {
      // Measured before mark_payload_data replaces the payload's `data` below, and without
      // producing the Base64. No size means the operation is passed over while later rows are
      // still considered.
      restored = TRY(database::restored_data_size(cache, conn, project, entity, operation->payload));
      if (!restored) return true;  // its bytes are gone: it waits
    }
    if (!TRY(ready_to_push(conn, *operation))) return true;
    if (restored && !database::mark_payload_data(operation->payload)) return fail(database::sync_invalid_error());
    std::string text = protocol::operation_to_json(*operation);
    // Example: a marked text of 400 bytes whose file gives 1,000 bytes of Base64 counts as 400 - 6
    // + 1,000 = 1,394. The six bytes are the escaped mark, which the Base64 will replace.
    const std::size_t length = restored ? text.size() - kWrittenMarkBytes + *restored : text.size();
    // Moves the operation and its text into the batch, so it can run once per row and neither may
    // be read afterwards. That is why the running total below is fed from `length` and the
    // heaviness is tested before the call.
    const auto take = [&]() -> Status {
      if (restored) {
        if (!TRY(database::restore_payload_data(cache, conn, project, entity, operation->payload)))
          return fail(database::sync_invalid_error());
        // Splicing avoids writing the whole operation again; if it gives nothing, the full text is
        // written from the restored payload instead.
        auto spliced = database::splice_payload_data(text, operation->payload);
        text = spliced ? std::move(*spliced) : protocol::operation_to_json(*operation);
        // The batch limits were decided on the predicted length. A different real length would
        // make that decision wrong, so the selection is refused.
        if (text.size() != length) return fail(database::sync_invalid_error());
      }
      batch.operations.push_back(std::move(*operation));
      batch.texts.push_back(std::move(text));
      return {};
    };
    // Either way the batch ends here. When it already holds something, the heavy operation is left
    // untaken in the queue and meets an empty batch at the next selection.
    if (length > kLargeOperationBytes && is_heavy(operation->payload)) {
      // Alone: at the head of the next batch when this one holds anything.
      if (batch.operations.empty()) TRY(take());
      return false;
    }
    // Example with two texts of 500,000 bytes taken: running is 32 + 500,001 + 500,001 =
    // 1,000,034. A third of 48,541 bytes reaches exactly 1,048,575 and fits; one of 48,542 closes
    // the batch and stays queued.
    if (running + length > kPushBatchBytes) return false;
    TRY(take());
    // The extra byte is the separator after each text.
    running += length + 1;
    // False once the 32nd operation is in, so no further row is read or measured.
    return batch.operations.size() < kPushBatchOperations;
  }));
  database::release_kept_file_unless_used(cache);
  return batch;
}

// `moved` maps an operation that has gone to what its dependants must follow instead. Example: A
// is rejected and had no dependency, B follows A and C follows B. B is queued again as B' with no
// dependency, then C as C' following B'. The single pass needs the rows to come with a dependency
// before its dependants.
Status rebase_pending_operations(Connection& tx, const protocol::OperationEnvelope& rejected, const Clock& clock) {
  std::map<std::string, std::optional<Uuid>> moved;
  moved.emplace(rejected.operation_id.to_string(), rejected.dependency);
  const EntityKind kind = rejected.kind;
  const std::string entity = rejected.entity_id.to_string();
  for (const auto& row : TRY(database::waiting_rows(tx, kind, entity))) {
    Operation next = TRY(database::read_stored_operation(row.request_json));
    if (!next.dependency) continue;
    auto found = moved.find(next.dependency->to_string());
    if (found == moved.end()) continue;
    const std::string old_id = next.operation_id.to_string();
    next.operation_id = TRY(database::parse_sync_uuid(new_id()));
    next.dependency = found->second;
    auto base = TRY(database::sync_base_text(tx, kind, entity));
    // The base is read from the entity's current one, so apply_sync_receipt must have stored the
    // state carried by the rejection before calling this. An entity with no base starts again from
    // revision 0.
    next.base_revision = base ? TRY(database::stored_base_revision(*base)) : 0;
    TRY(database::supersede_operation(tx, old_id));
    if (base) {
      TRY(database::insert_outbox_operation(tx, next, std::string_view(*base), clock));
    } else {
      TRY(database::insert_outbox_operation(tx, next, std::nullopt, clock));
    }
    // Recorded under the old id, because the rows still to come name that one as their dependency.
    moved.insert_or_assign(old_id, next.operation_id);
  }
  return {};
}

// The author's row is written before the kind is looked up, so a kind that cannot be written fails
// after a first write and relies on the caller's rollback.
Status apply_remote_entities(Connection& tx, const State& state, const Clock& clock) {
  TRY(ensure_remote_user(tx, state));
  const database::ReplicatedKind* row = database::replicated_kind(state.payload.kind());
  if (!row || !row->apply_received) return fail(AppError::validation(kUnavailableMessage));
  return row->apply_received(tx, state, clock);
}

namespace {

// An accepted operation of a kind lightened on receipt comes back with its bytes in the receipt's state. When
// those bytes are the local file's, and the operation's own bytes are too, the receipt and the base are stored
// light at once: the texts the lightening that ends the cycle would leave, rather than the whole bytes written
// and then rewritten. (The state is of the operation's kind: apply_sync_receipt checked it.)
Result<std::optional<protocol::Receipt>> light_receipt(database::SyncFileCache& cache, Connection& tx,
                                                       const Operation& operation, const protocol::Receipt& receipt) {
  const database::ReplicatedKind* row = database::replicated_kind(operation.payload.kind());
  const bool candidate = receipt.answer() == protocol::ReceiptStatus::kAccepted && receipt.state && row &&
                         row->lightening.when == database::Lightened::kOnReceipt &&
                         !database::payload_is_light(receipt.state->payload);
  if (!candidate) return std::optional<protocol::Receipt>();
  const std::string project = operation.project_id.to_string();
  const std::string entity = operation.entity_id.to_string();
  // The lightening is tried on a copy that is then dropped: its result only tells whether the
  // operation's bytes match the local file. An operation already light needs no such test.
  if (!database::payload_is_light(operation.payload)) {
    Payload request = operation.payload;
    if (!TRY(database::lighten_payload(cache, tx, project, entity, request))) return std::optional<protocol::Receipt>();
  }
  // A copy again, because apply_sync_receipt still needs the original receipt with its whole bytes
  // for the business tables, the conflict record and the follow-up.
  protocol::Receipt light = receipt;
  if (!TRY(database::lighten_payload(cache, tx, project, entity, light.state->payload)))
    return std::optional<protocol::Receipt>();
  return std::optional<protocol::Receipt>(std::move(light));
}

// Whether the settling of a receipt reads the operation's payload beyond its kind: a kind lightened on receipt
// compares its bytes, and a kind's follow-up is handed the whole operation. Every other kind is settled from the
// envelope alone, so that a large record is not read back for its ids.
bool receipt_reads_payload(const database::ReplicatedKind* row) {
  return row && (row->receipt_follow_up || row->lightening.when == database::Lightened::kOnReceipt);
}

}  // namespace

// Suits a lone receipt: the cache lasts for this call, so several receipts of one reply would each
// read their files again.
Status apply_sync_receipt(Connection& tx, const protocol::Receipt& receipt, const Clock& clock) {
  database::SyncFileCache cache;
  return apply_sync_receipt(tx, receipt, cache, clock);
}

// Checks the receipt against the stored operation first, then writes in order: outbox row,
// receipt, base, business tables, conflict or chain, follow-up. The base must precede the chain
// work, since rebase_pending_operations reads it.
Status apply_sync_receipt(Connection& tx, const protocol::Receipt& receipt, database::SyncFileCache& cache,
                          const Clock& clock) {
  const std::string operation_id = receipt.operation_id.to_string();
  auto stored = TRY(database::stored_request(tx, operation_id));
  // A receipt for an operation this database does not hold is a storage failure, not something to
  // skip.
  if (!stored) return fail(AppError::storage(kStorageFailureMessage));
  const protocol::OperationEnvelope envelope = TRY(database::read_stored_envelope(*stored));
  const database::ReplicatedKind* row = database::replicated_kind(envelope.kind);
  std::optional<Operation> operation;
  // receipt_reads_payload is true for every row with a follow-up, which is what lets the end of
  // this method dereference `operation` without a test. Keep the two conditions together.
  if (receipt_reads_payload(row)) operation = TRY(database::read_stored_operation(*stored));
  const std::optional<protocol::ReceiptStatus> answer = receipt.answer();
  if (!answer) return fail(database::sync_invalid_error());
  const bool accepted = *answer == protocol::ReceiptStatus::kAccepted;
  if (receipt.state) {
    const State& state = *receipt.state;
    // A state for another entity, project or kind would overwrite the wrong base, so it is refused
    // before the first write.
    if (state.entity_id != envelope.entity_id || state.project_id != envelope.project_id ||
        state.payload.kind() != envelope.kind)
      return fail(database::sync_invalid_error());
  }
  // Acceptance has to bring the state that becomes the new base. The other answers may come
  // without one, and then leave the base as it was.
  if (accepted && !receipt.state) return fail(database::sync_invalid_error());

  const auto light = operation ? TRY(light_receipt(cache, tx, *operation, receipt)) : std::optional<protocol::Receipt>();
  // From here two forms are in use: `stored_receipt`, possibly light, for the receipt and base
  // texts, and `receipt`, as received, for everything that needs the content.
  const protocol::Receipt& stored_receipt = light ? *light : receipt;
  const std::string receipt_text = protocol::receipt_to_json(stored_receipt);
  TRY(database::settle_operation(tx, operation_id, receipt.status, receipt_text));
  TRY(database::record_receipt(tx, operation_id, receipt_text, now_text(clock)));
  if (receipt.state) {
    // Done for every answer that carries a state, not just an acceptance: a conflict also moves
    // the base to the version the platform reports.
    TRY(database::upsert_sync_base(tx, *stored_receipt.state, protocol::receipt_state_text(receipt_text, stored_receipt)));
    if (accepted && row && row->writes_accepted_state)
      TRY(apply_remote_entities(tx, *receipt.state, clock));
    TRY(apply_frozen_version_if_held(tx, *receipt.state, clock));
  }
  switch (*answer) {
    case protocol::ReceiptStatus::kConflict: {
      std::optional<std::string> remote;
      if (receipt.state) remote = protocol::state_to_json(*receipt.state);
      TRY(database::record_conflict(tx, operation_id, envelope.entity_id.to_string(),
                                    TRY(database::stored_base(tx, operation_id)), *stored, remote));
      break;
    }
    case protocol::ReceiptStatus::kRejected:
      // Every kind, not only those with a follow-up: the platform holds an operation whose dependency it refused
      // as blocked for good, so a chain left behind a refusal would never reach it.
      if (!(row && row->keeps_refused_chain)) TRY(rebase_pending_operations(tx, envelope, clock));
      break;
    // Nothing more than the status, receipt and base recorded above; operations waiting behind
    // this one keep their dependency.
    case protocol::ReceiptStatus::kAccepted:
    case protocol::ReceiptStatus::kBlocked:
    case protocol::ReceiptStatus::kQuarantined:
      break;
  }
  // Runs whatever the answer was, and after the chain has been rebased, so a hook must look at the
  // receipt's status itself.
  if (row && row->receipt_follow_up) TRY(row->receipt_follow_up(tx, *operation, receipt, clock));
  if (light) TRY(database::mark_stored_light(cache, tx, operation_id));
  return {};
}

Result<bool> payloads_identical(const Payload& a, const Payload& b) {
  return qv::json::values_equal(protocol::payload_to_value(a), protocol::payload_to_value(b));
}

namespace {

// The id is kept beside the entry so that resolve_sync_conflict can find a conflict without
// reading its JSON; the public listings hand out the entry alone.
struct ListedConflict {
  std::string operation_id;
  nlohmann::json entry;
};

// The projects a listing keeps though they are not reachable now: those this workstation holds back, with the
// refusal their commands answer.
struct HeldBack {
  const guards::ProjectAccessSnapshot& access;
  ProcessState& process;
};

// Without `held`, conflicts of unreachable projects are left out. With it, those of held-back
// projects stay and carry their refusal.
Result<std::vector<ListedConflict>> listed_conflicts(Connection& conn, const Clock& clock,
                                                     const HeldBack* held = nullptr) {
  std::vector<ListedConflict> out;
  for (auto& row : TRY(database::open_conflicts(conn))) {
    const Operation conflicting = TRY(database::read_stored_operation(row.local_json));
    const std::string project = conflicting.project_id.to_string();
    std::optional<std::string> refusal;
    if (!TRY(guards::is_project_accessible(conn, project, clock))) {
      if (!held || !held->access.held_back_role(project)) continue;
      auto refused = TRY(guards::project_refusal(conn, project, held->process));
      if (!refused) continue;
      refusal = refused->message();
    }
    const EntityKind kind = conflicting.payload.kind();
    // The local side is the entity's latest operation, not the one in conflict. If A conflicted
    // and the user then saved B, the entry shows B under A's operationId, and choosing "local"
    // sends B's content.
    auto latest = TRY(database::latest_operation_text(conn, kind, row.entity_id));
    nlohmann::json entry = nlohmann::json::object();
    entry["base"] = row.base_json ? TRY(json_value(*row.base_json)) : nlohmann::json(nullptr);
    entry["local"] = TRY(json_value(latest ? *latest : row.local_json));
    entry["operationId"] = row.operation_id;
    entry["reason"] = row.reason;
    // The current base wins over the state recorded with the conflict. If the conflict noted
    // revision 5 and the base has since reached 7, the entry shows 7, and resolve_sync_conflict
    // expects 7.
    if (row.current_base) {
      entry["remote"] = TRY(json_value(*row.current_base));
    } else if (row.remote_json) {
      entry["remote"] = TRY(json_value(*row.remote_json));
    } else {
      // Such a conflict is listed but cannot be resolved yet: resolve_sync_conflict refuses a null
      // remote.
      entry["remote"] = nullptr;
    }
    if (refusal) entry["refusal"] = std::move(*refusal);
    out.push_back(ListedConflict{std::move(row.operation_id), std::move(entry)});
  }
  return out;
}

}  // namespace

Result<nlohmann::json> list_unresolved_conflicts(Connection& conn, const Clock& clock) {
  nlohmann::json out = nlohmann::json::array();
  for (auto& listed : TRY(listed_conflicts(conn, clock))) out.push_back(std::move(listed.entry));
  return out;
}

Result<nlohmann::json> list_unresolved_conflicts(Connection& conn, const guards::ProjectAccessSnapshot& access,
                                                 ProcessState& process) {
  const HeldBack held{access, process};
  nlohmann::json out = nlohmann::json::array();
  for (auto& listed : TRY(listed_conflicts(conn, process.clock(), &held))) out.push_back(std::move(listed.entry));
  return out;
}

// Queues a new operation on top of the remote version, replaces the entity's open operations with
// it, moves their dependants behind it and writes the chosen content locally. The caller's
// transaction is what keeps these steps together.
Status resolve_sync_conflict(Connection& tx, std::string_view operation_id, std::string_view choice,
                             std::int64_t remote_revision, const Clock& clock, ProcessState& process) {
  std::optional<nlohmann::json> found;
  // Reuses the listing so that the two versions are chosen by the same rules as those shown to the
  // user, and so that an unreachable project's conflict is not found.
  for (auto& listed : TRY(listed_conflicts(tx, clock)))
    if (listed.operation_id == operation_id) found = std::move(listed.entry);
  if (!found) {
    // A conflict of a project this workstation cannot reach now answers that project's refusal, as its other
    // commands do (held back until a synchronisation or the clock put right, or no longer granted).
    for (auto& row : TRY(database::open_conflicts(tx))) {
      if (row.operation_id != operation_id) continue;
      const Operation conflicting = TRY(database::read_stored_operation(row.local_json));
      if (auto refused = TRY(guards::project_refusal(tx, conflicting.project_id.to_string(), process)))
        return fail(std::move(*refused));
    }
    return fail(database::sync_invalid_error());
  }
  auto local = protocol::operation_from_value(nlohmann::json((*found)["local"]));
  if (!local || (*found)["remote"].is_null()) return fail(database::sync_invalid_error());
  auto remote = protocol::state_from_value(nlohmann::json((*found)["remote"]));
  if (!remote) return fail(database::sync_invalid_error());
  // `remote_revision` is the one the user compared against. If they saw 5 and the remote is now 7,
  // the choice was made on outdated content and must be made again.
  if (remote_revision != remote->revision) return fail(AppError::validation(kRemoteChangedMessage));

  Payload chosen;
  if (choice == "local") {
    chosen = local->payload;
    const database::ReplicatedKind* row = database::replicated_kind(local->payload.kind());
    // The kind may veto keeping the local version by returning a message; an empty one lets it
    // through. It is asked only when both payloads are of the same kind, as it compares them.
    if (row && row->local_refusal && remote->payload.kind() == local->payload.kind()) {
      if (const std::string_view refused = row->local_refusal(local->payload, remote->payload); !refused.empty())
        return fail(AppError::validation(refused));
    }
  } else if (choice == "identical") {
    // The claim is checked rather than believed, because the local payload is then dropped in
    // favour of the remote one.
    if (!TRY(payloads_identical(local->payload, remote->payload)))
      return fail(AppError::validation(kVersionsDifferMessage));
    chosen = remote->payload;
  } else if (choice == "remote") {
    chosen = remote->payload;
  } else {
    return fail(database::sync_invalid_error());
  }
  // Comes before `chosen` is copied, so the queued operation and the version written locally both
  // get what the hook leaves in it.
  if (const database::ReplicatedKind* row = database::replicated_kind(chosen.kind()); row && row->prepare_resolution)
    TRY(row->prepare_resolution(chosen, clock));

  Operation resolution;
  resolution.operation_id = TRY(database::parse_sync_uuid(new_id()));
  resolution.organization_id = local->organization_id;
  resolution.project_id = local->project_id;
  resolution.entity_id = local->entity_id;
  resolution.base_revision = remote_revision;
  resolution.resolves = TRY(database::parse_sync_uuid(operation_id));
  resolution.payload = chosen;
  const std::string entity = resolution.entity_id.to_string();
  const std::string resolution_id = resolution.operation_id.to_string();

  // Read before the resolution is inserted; afterwards it could be counted among the open
  // operations and supersede itself.
  const auto replaced = TRY(database::open_operation_ids(tx, chosen.kind(), entity));
  for (const std::string& id : replaced) TRY(database::supersede_operation(tx, id));
  TRY(database::insert_outbox_operation(tx, resolution, protocol::state_to_json(*remote), clock));

  // Dependants of the replaced operations now follow the resolution, chains included.
  std::map<std::string, Uuid> moved;
  for (const std::string& id : replaced) moved.emplace(id, resolution.operation_id);
  // Unlike the rebase after a rejection, this looks at the waiting rows of all entities. If D on
  // another record follows replaced A, and E follows D, then D' follows the resolution and E'
  // follows D'. Dependencies must again come before their dependants.
  for (const auto& row : TRY(database::all_waiting_rows(tx))) {
    Operation next = TRY(database::read_stored_operation(row.request_json));
    if (!next.dependency) continue;
    auto target = moved.find(next.dependency->to_string());
    if (target == moved.end()) continue;
    // A dependant keeps its own base and base revision; only its id and dependency change, since
    // resolving this conflict says nothing new about the dependant's record.
    const auto base = TRY(database::stored_base(tx, row.operation_id));
    next.operation_id = TRY(database::parse_sync_uuid(new_id()));
    next.dependency = target->second;
    TRY(database::supersede_operation(tx, row.operation_id));
    TRY(database::insert_outbox_operation_on_base(tx, next, base, clock));
    moved.insert_or_assign(row.operation_id, next.operation_id);
  }
  // Closes the conflicts by entity, so others open on the same record end with this resolution
  // too.
  TRY(database::resolve_entity_conflicts(tx, entity, resolution_id));

  // The chosen version shows at once, as the revision the platform will give it.
  const database::ProfileBinding binding = TRY(database::bound_profile(tx));
  State written;
  written.entity_id = resolution.entity_id;
  written.project_id = resolution.project_id;
  // With the remote at revision 7 the resolution is shown as 8. This is an anticipation written to
  // the business tables; the platform's own state becomes the base when apply_sync_receipt settles
  // the resolution.
  written.revision = remote_revision + 1;
  written.payload = chosen;
  written.author_id = TRY(database::parse_sync_uuid(binding.account_id));
  written.device_id = TRY(database::parse_sync_uuid(binding.device_id));
  written.author_name = TRY(local_account_services().first_name(tx, binding.account_id));
  written.operation_id = resolution.operation_id;
  written.accepted_at = now_text(clock);
  return apply_remote_entities(tx, written, clock);
}

Status acknowledge_server_restore(Connection& tx, const Clock& clock) {
  // Tested first because acknowledging puts accepted operations back to pending: without a restore
  // awaiting, they would be sent again for nothing.
  if (TRY(database::awaiting_restores(tx)) == 0) return fail(database::sync_invalid_error());
  return database::acknowledge_restores(tx, now_text(clock));
}

}  // namespace qv::cloud::sync
