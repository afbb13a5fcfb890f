#include "cloud/sync/engine.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/received_chunks.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"
#include "domain/time.hpp"
#include "guards/project_access.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"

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

bool is_heavy(const Payload& payload) {
  return database::operation_text_limit(payload) == database::kHeavyOperationTextLimit;
}

bool payload_is_light_file(const Payload& payload) {
  const EntityKind kind = payload.kind();
  return (kind == EntityKind::kGeoSource || kind == EntityKind::kCahierVtPhoto) && database::payload_is_light(payload);
}

// Whether the platform holds the whole file (source id, hash) in the project: every chunk accepted, in order,
// of this file, and joining into bytes of its hash — or, for lightened states, the local copy of that hash.
Result<bool> file_accepted(Connection& conn, const Operation& operation, const Uuid& source, std::string_view hash) {
  const std::string project = operation.project_id.to_string();
  std::vector<database::GeoSourceChunk> chunks;
  std::int64_t count = 1;
  for (std::int64_t index = 0; index < count; ++index) {
    const std::string entity = protocol::geo::geo_source_chunk_entity_id(source, static_cast<std::uint64_t>(index));
    auto text = TRY(database::sync_base_text(conn, EntityKind::kGeoSource, entity));
    if (!text) return false;
    auto state = protocol::state_from_json(*text);
    if (!state) return fail(database::sync_invalid_error());
    if (state->project_id != operation.project_id) return false;
    const auto* record = state->payload.get_if<protocol::GeoSource>();
    if (!record) return false;
    auto chunk = database::geo_source_chunk_fields(*record);
    if (!chunk || chunk->source_id != source || chunk->index != index || chunk->hash != hash) return false;
    if (!chunk->data.empty() && !database::validate_geo_source_chunk(*chunk)) return false;
    if (index == 0) count = database::chunk_count(chunk->size);
    chunks.push_back(std::move(*chunk));
  }
  if (chunks.empty()) return false;
  const bool lightened = std::any_of(chunks.begin(), chunks.end(), [](const auto& c) { return c.data.empty(); });
  if (lightened) {
    auto file = TRY(database::find_geo_source_file(conn, project, hash, chunks.front().size));
    return file && sha256_hex(std::span<const std::uint8_t>(file->data(), file->size())) == hash;
  }
  std::vector<std::uint8_t> whole;
  for (const auto& chunk : chunks) {
    if (chunk.size != chunks.front().size || chunk.kind != chunks.front().kind || chunk.name != chunks.front().name)
      return false;
    auto bytes = base64_decode(chunk.data);
    if (!bytes) return false;
    whole.insert(whole.end(), bytes->begin(), bytes->end());
  }
  return static_cast<std::int64_t>(whole.size()) == chunks.front().size && sha256_hex(whole) == hash;
}

// A document waits while one of its files is purged on the platform or not wholly accepted there.
Result<bool> document_files_ready(Connection& conn, const Operation& operation) {
  const auto* document = operation.payload.get_if<protocol::ProjectDocument>();
  if (!document || document->deleted) return true;
  for (const auto& version : document->versions) {
    for (const auto& [source, hash] : protocol::document_version_files(version)) {
      if (TRY(database::is_source_purged(conn, source.to_string()))) return false;
      if (!TRY(file_accepted(conn, operation, source, hash))) return false;
    }
  }
  return true;
}

Result<Operation> read_operation(std::string_view text) {
  auto operation = protocol::operation_from_json(text);
  if (!operation) return fail(database::sync_invalid_error());
  return std::move(*operation);
}

Result<State> read_state(std::string_view text) {
  auto state = protocol::state_from_json(text);
  if (!state) return fail(database::sync_invalid_error());
  return std::move(*state);
}

Result<nlohmann::json> json_value(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(database::sync_invalid_error());
  return value;
}

bool is_known_status(std::string_view status) {
  return status == "accepted" || status == "conflict" || status == "rejected" || status == "blocked" ||
         status == "quarantined";
}

}  // namespace

Status ensure_remote_user(Connection& tx, const State& state) {
  const std::string author = state.author_id.to_string();
  TRY(tx.execute("INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                 "VALUES(?1,?2,'',?1,'cloud-login-disabled','technician',?3)",
                 author, state.author_name, state.accepted_at));
  return {};
}

Status apply_frozen_version(Connection& tx, const State& state, const Clock& clock) {
  const auto* sheet = state.payload.get_if<protocol::Sheet>();
  if (!sheet || sheet->deleted || !sheet->version) return {};
  const database::ReplicatedKind* row = database::replicated_kind(EntityKind::kSheet);
  if (!row || !row->record_frozen_version) return fail(AppError::validation(kUnavailableMessage));
  return row->record_frozen_version(tx, state, clock);
}

Status apply_frozen_version_of_stored_sheet(Connection& tx, const State& state, const Clock& clock) {
  const database::ReplicatedKind* row = database::replicated_kind(EntityKind::kSheet);
  if (!row || !row->holds || !TRY(row->holds(tx, state.entity_id.to_string()))) return {};
  return apply_frozen_version(tx, state, clock);
}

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
    if (payload_is_light_file(operation->payload)) {
      restored = TRY(database::restored_data_size(cache, conn, project, entity, operation->payload));
      if (!restored) return true;  // its bytes are gone: it waits
    }
    if (operation->payload.kind() == EntityKind::kProjectDocument && !TRY(document_files_ready(conn, *operation)))
      return true;
    if (restored && !database::mark_payload_data(operation->payload)) return fail(database::sync_invalid_error());
    std::string text = protocol::operation_to_json(*operation);
    const std::size_t length = restored ? text.size() - kWrittenMarkBytes + *restored : text.size();
    const auto take = [&]() -> Status {
      if (restored) {
        if (!TRY(database::restore_payload_data(cache, conn, project, entity, operation->payload)))
          return fail(database::sync_invalid_error());
        auto spliced = database::splice_payload_data(text, operation->payload);
        text = spliced ? std::move(*spliced) : protocol::operation_to_json(*operation);
        if (text.size() != length) return fail(database::sync_invalid_error());
      }
      batch.operations.push_back(std::move(*operation));
      batch.texts.push_back(std::move(text));
      return {};
    };
    if (length > kLargeOperationBytes && is_heavy(operation->payload)) {
      // Alone: at the head of the next batch when this one holds anything.
      if (batch.operations.empty()) TRY(take());
      return false;
    }
    if (running + length > kPushBatchBytes) return false;
    TRY(take());
    running += length + 1;
    return batch.operations.size() < kPushBatchOperations;
  }));
  database::release_kept_file_unless_used(cache);
  return batch;
}

Status rebase_pending_operations(Connection& tx, const Operation& rejected, const Clock& clock) {
  std::map<std::string, std::optional<Uuid>> moved;
  moved.emplace(rejected.operation_id.to_string(), rejected.dependency);
  const EntityKind kind = rejected.payload.kind();
  const std::string entity = rejected.entity_id.to_string();
  for (const auto& row : TRY(database::waiting_rows(tx, kind, entity))) {
    Operation next = TRY(read_operation(row.request_json));
    if (!next.dependency) continue;
    auto found = moved.find(next.dependency->to_string());
    if (found == moved.end()) continue;
    const std::string old_id = next.operation_id.to_string();
    next.operation_id = TRY(database::parse_sync_uuid(new_id()));
    next.dependency = found->second;
    auto base = TRY(database::sync_base_text(tx, kind, entity));
    next.base_revision = base ? TRY(read_state(*base)).revision : 0;
    TRY(database::supersede_operation(tx, old_id));
    if (base) {
      TRY(database::insert_outbox_operation(tx, next, std::string_view(*base), clock));
    } else {
      TRY(database::insert_outbox_operation(tx, next, std::nullopt, clock));
    }
    moved.insert_or_assign(old_id, next.operation_id);
  }
  return {};
}

Status apply_remote_entities(Connection& tx, const State& state, const Clock& clock) {
  TRY(ensure_remote_user(tx, state));
  const database::ReplicatedKind* row = database::replicated_kind(state.payload.kind());
  if (!row || !row->apply_received) return fail(AppError::validation(kUnavailableMessage));
  return row->apply_received(tx, state, clock);
}

namespace {

// An accepted file chunk comes back with its bytes in the receipt's state. When those bytes are the local
// file's, and the operation's own bytes are too, the receipt and the base are stored light at once: the texts
// the lightening that ends the cycle would leave, rather than the whole bytes written and then rewritten.
Result<std::optional<protocol::Receipt>> light_receipt(database::SyncFileCache& cache, Connection& tx,
                                                       const Operation& operation, const protocol::Receipt& receipt) {
  const bool candidate = receipt.status == "accepted" && receipt.state &&
                         receipt.state->payload.kind() == EntityKind::kGeoSource &&
                         operation.payload.kind() == EntityKind::kGeoSource &&
                         !database::payload_is_light(receipt.state->payload);
  if (!candidate) return std::optional<protocol::Receipt>();
  const std::string project = operation.project_id.to_string();
  const std::string entity = operation.entity_id.to_string();
  if (!database::payload_is_light(operation.payload)) {
    Payload request = operation.payload;
    if (!TRY(database::lighten_payload(cache, tx, project, entity, request))) return std::optional<protocol::Receipt>();
  }
  protocol::Receipt light = receipt;
  if (!TRY(database::lighten_payload(cache, tx, project, entity, light.state->payload)))
    return std::optional<protocol::Receipt>();
  return std::optional<protocol::Receipt>(std::move(light));
}

}  // namespace

Status apply_sync_receipt(Connection& tx, const protocol::Receipt& receipt, const Clock& clock) {
  database::SyncFileCache cache;
  return apply_sync_receipt(tx, receipt, cache, clock);
}

Status apply_sync_receipt(Connection& tx, const protocol::Receipt& receipt, database::SyncFileCache& cache,
                          const Clock& clock) {
  const std::string operation_id = receipt.operation_id.to_string();
  auto stored = TRY(database::stored_operation(tx, operation_id));
  if (!stored) return fail(AppError::storage(kStorageFailureMessage));
  const Operation operation = TRY(read_operation(stored->request_json));
  if (!is_known_status(receipt.status)) return fail(database::sync_invalid_error());
  if (receipt.state) {
    const State& state = *receipt.state;
    if (state.entity_id != operation.entity_id || state.project_id != operation.project_id ||
        state.payload.kind() != operation.payload.kind())
      return fail(database::sync_invalid_error());
  }
  if (receipt.status == "accepted" && !receipt.state) return fail(database::sync_invalid_error());

  const auto light = TRY(light_receipt(cache, tx, operation, receipt));
  const protocol::Receipt& stored_receipt = light ? *light : receipt;
  const std::string receipt_text = protocol::receipt_to_json(stored_receipt);
  TRY(database::settle_operation(tx, operation_id, receipt.status, receipt_text));
  TRY(database::record_receipt(tx, operation_id, receipt_text, now_text(clock)));
  if (receipt.state) {
    TRY(database::upsert_sync_base(tx, *stored_receipt.state));
    if (receipt.status == "accepted" && receipt.state->payload.kind() == EntityKind::kCahierVtAct)
      TRY(apply_remote_entities(tx, *receipt.state, clock));
    TRY(apply_frozen_version_of_stored_sheet(tx, *receipt.state, clock));
  }
  if (receipt.status == "conflict") {
    std::optional<std::string> remote;
    if (receipt.state) remote = protocol::state_to_json(*receipt.state);
    TRY(database::record_conflict(tx, operation_id, operation.entity_id.to_string(), stored->base_json,
                                  stored->request_json, remote));
  }
  const database::ReplicatedKind* row = database::replicated_kind(operation.payload.kind());
  if (receipt.status == "rejected" && !(row && row->keeps_refused_chain))
    TRY(rebase_pending_operations(tx, operation, clock));
  if (row && row->receipt_follow_up) TRY(row->receipt_follow_up(tx, operation, receipt, clock));
  if (light) TRY(database::mark_stored_light(cache, tx, operation_id));
  return {};
}

Result<bool> payloads_identical(const Payload& a, const Payload& b) {
  return qv::json::values_equal(protocol::payload_to_value(a), protocol::payload_to_value(b));
}

namespace {

struct ListedConflict {
  std::string operation_id;
  nlohmann::json entry;
};

Result<std::vector<ListedConflict>> listed_conflicts(Connection& conn, const Clock& clock) {
  std::vector<ListedConflict> out;
  for (auto& row : TRY(database::open_conflicts(conn))) {
    const Operation conflicting = TRY(read_operation(row.local_json));
    if (!TRY(guards::is_project_accessible(conn, conflicting.project_id.to_string(), clock))) continue;
    const EntityKind kind = conflicting.payload.kind();
    auto latest = TRY(database::latest_operation_text(conn, kind, row.entity_id));
    nlohmann::json entry = nlohmann::json::object();
    entry["base"] = row.base_json ? TRY(json_value(*row.base_json)) : nlohmann::json(nullptr);
    entry["local"] = TRY(json_value(latest ? *latest : row.local_json));
    entry["operationId"] = row.operation_id;
    entry["reason"] = row.reason;
    if (row.current_base) {
      entry["remote"] = TRY(json_value(*row.current_base));
    } else if (row.remote_json) {
      entry["remote"] = TRY(json_value(*row.remote_json));
    } else {
      entry["remote"] = nullptr;
    }
    out.push_back(ListedConflict{std::move(row.operation_id), std::move(entry)});
  }
  return out;
}

bool is_true(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return false;
  auto it = value.find(key);
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Result<nlohmann::json> list_unresolved_conflicts(Connection& conn, const Clock& clock) {
  nlohmann::json out = nlohmann::json::array();
  for (auto& listed : TRY(listed_conflicts(conn, clock))) out.push_back(std::move(listed.entry));
  return out;
}

Status resolve_sync_conflict(Connection& tx, std::string_view operation_id, std::string_view choice,
                             std::int64_t remote_revision, const Clock& clock) {
  std::optional<nlohmann::json> found;
  for (auto& listed : TRY(listed_conflicts(tx, clock)))
    if (listed.operation_id == operation_id) found = std::move(listed.entry);
  if (!found) return fail(database::sync_invalid_error());
  auto local = protocol::operation_from_value(nlohmann::json((*found)["local"]));
  if (!local || (*found)["remote"].is_null()) return fail(database::sync_invalid_error());
  auto remote = protocol::state_from_value(nlohmann::json((*found)["remote"]));
  if (!remote) return fail(database::sync_invalid_error());
  if (remote_revision != remote->revision) return fail(AppError::validation(kRemoteChangedMessage));

  Payload chosen;
  if (choice == "local") {
    chosen = local->payload;
    const nlohmann::json mine = protocol::payload_to_value(local->payload)["data"];
    const nlohmann::json theirs = protocol::payload_to_value(remote->payload)["data"];
    if (local->payload.kind() == EntityKind::kGeoPlan && remote->payload.kind() == EntityKind::kGeoPlan &&
        is_true(theirs, "deleted") && !is_true(mine, "deleted"))
      return fail(AppError::validation(kPlanDeletedRemotelyMessage));
    if (local->payload.kind() == EntityKind::kProcedureSession &&
        remote->payload.kind() == EntityKind::kProcedureSession) {
      const auto state = theirs.is_object() ? theirs.find("state") : theirs.end();
      const bool editable = theirs.is_object() && state != theirs.end() && state->is_string() &&
                            (*state == "review_required" || *state == "draft");
      if (!editable && !qv::json::values_equal(mine, theirs))
        return fail(AppError::validation(kSessionSubmittedMessage));
    }
  } else if (choice == "identical") {
    if (!TRY(payloads_identical(local->payload, remote->payload)))
      return fail(AppError::validation(kVersionsDifferMessage));
    chosen = remote->payload;
  } else if (choice == "remote") {
    chosen = remote->payload;
  } else {
    return fail(database::sync_invalid_error());
  }
  if (auto* sheet = chosen.get_if<protocol::Sheet>()) {
    sheet->version = protocol::FrozenVersion{.id = TRY(database::parse_sync_uuid(new_id())), .created_at = now_text(clock)};
  }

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

  const auto replaced = TRY(database::open_operation_ids(tx, chosen.kind(), entity));
  for (const std::string& id : replaced) TRY(database::supersede_operation(tx, id));
  TRY(database::insert_outbox_operation(tx, resolution, protocol::state_to_json(*remote), clock));

  // Dependants of the replaced operations now follow the resolution, chains included.
  std::map<std::string, Uuid> moved;
  for (const std::string& id : replaced) moved.emplace(id, resolution.operation_id);
  for (const auto& row : TRY(database::all_waiting_rows(tx))) {
    Operation next = TRY(read_operation(row.request_json));
    if (!next.dependency) continue;
    auto target = moved.find(next.dependency->to_string());
    if (target == moved.end()) continue;
    auto base = TRY(database::stored_operation(tx, row.operation_id));
    next.operation_id = TRY(database::parse_sync_uuid(new_id()));
    next.dependency = target->second;
    TRY(database::supersede_operation(tx, row.operation_id));
    if (base && base->base_json) {
      TRY(database::insert_outbox_operation(tx, next, std::string_view(*base->base_json), clock));
    } else {
      TRY(database::insert_outbox_operation(tx, next, std::nullopt, clock));
    }
    moved.insert_or_assign(row.operation_id, next.operation_id);
  }
  TRY(database::resolve_entity_conflicts(tx, entity, resolution_id));

  // The chosen version shows at once, as the revision the platform will give it.
  auto binding = TRY((tx.query_row<std::string, std::string>(
      "SELECT account_id,device_id FROM cloud_profile_binding WHERE id=1")));
  State written;
  written.entity_id = resolution.entity_id;
  written.project_id = resolution.project_id;
  written.revision = remote_revision + 1;
  written.payload = chosen;
  written.author_id = TRY(database::parse_sync_uuid(std::get<0>(binding)));
  written.device_id = TRY(database::parse_sync_uuid(std::get<1>(binding)));
  written.author_name = TRY(tx.query_row<std::string>("SELECT first_name FROM users WHERE id=?1", std::get<0>(binding)));
  written.operation_id = resolution.operation_id;
  written.accepted_at = now_text(clock);
  return apply_remote_entities(tx, written, clock);
}

Status acknowledge_server_restore(Connection& tx, const Clock& clock) {
  if (TRY(database::awaiting_restores(tx)) == 0) return fail(database::sync_invalid_error());
  return database::acknowledge_restores(tx, now_text(clock));
}

}  // namespace qv::cloud::sync
