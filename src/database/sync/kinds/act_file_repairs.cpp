#include "database/sync/kinds/act_file_repairs.hpp"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/sync/engine_store.hpp"
#include "database/sync/kinds/file_reads.hpp"
#include "database/sync/kinds/outbox_files.hpp"
#include "database/sync/outbox.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/helpers.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"

namespace qv::database {
namespace {

using protocol::Operation;
using protocol::Uuid;

// What an operation queued again is replaced by, as a dependency, and where it belongs.
struct ActReplacement {
  std::optional<Uuid> dependency;
  Uuid organization;
  Uuid project;
};
using Replacements = std::map<std::string, ActReplacement, std::less<>>;

// The row's operation queued again under a new id, depending on `dependency`; the old row superseded, and
// the map sends its id to the copy.
Status requeue(Connection& tx, const std::string& old_id, Operation operation, const std::optional<std::string>& base,
               std::optional<Uuid> dependency, Replacements& replaced, const Clock& clock) {
  operation.operation_id = TRY(parse_sync_uuid(new_id()));
  operation.dependency = dependency;
  TRY(insert_outbox_operation_on_base(tx, operation, base, clock));
  TRY(supersede_operation(tx, old_id));
  replaced.insert_or_assign(old_id, ActReplacement{operation.operation_id, operation.organization_id, operation.project_id});
  return {};
}

// A waiting row whose dependency the map replaced, of the same organisation and project: queued again onto
// the replacement. Answers whether it was.
Result<bool> follow_replacement(Connection& tx, const std::string& old_id, const Operation& operation,
                                const std::optional<std::string>& base, Replacements& replaced, const Clock& clock) {
  if (!operation.dependency) return false;
  const auto entry = replaced.find(operation.dependency->to_string());
  if (entry == replaced.end()) return false;
  if (entry->second.organization != operation.organization_id || entry->second.project != operation.project_id)
    return false;
  const std::optional<Uuid> dependency = entry->second.dependency;
  TRY(requeue(tx, old_id, operation, base, dependency, replaced, clock));
  return true;
}

using WaitingRow = std::tuple<std::string, std::string, std::optional<std::string>>;

Result<std::vector<WaitingRow>> waiting_rows(Connection& tx) {
  return TRY((tx.query_all<std::string, std::string, std::optional<std::string>>(
      "SELECT operation_id,request_json," QV_OUTBOX_BASE("sync_outbox") " FROM sync_outbox WHERE status "
      "IN('pending','blocked') ORDER BY sequence")));
}

bool is_file_kind(protocol::EntityKind kind) {
  return kind == protocol::EntityKind::kGeoPlan || kind == protocol::EntityKind::kGeoSource ||
         kind == protocol::EntityKind::kProjectDocument;
}

// One file a document version names.
struct FileRef {
  Uuid source_id;
  std::string hash;
};

std::vector<FileRef> file_refs(const protocol::ProjectDocument& document) {
  std::vector<FileRef> out;
  for (const auto& version : document.versions) {
    out.push_back({version.source_id, version.hash});
    if (version.text_source_id && version.text_hash) out.push_back({*version.text_source_id, *version.text_hash});
  }
  return out;
}

struct StoredFile {
  Uuid source_id;
  std::string name;
  std::string hash;
  std::string kind;
  Blob bytes;
};

}  // namespace

Result<std::int64_t> supersede_orphaned_act_dependents(Connection& tx, const Clock& clock) {
  // Only a file's operation waiting on a refused start act is requeued, and the rows behind it follow: without
  // one, nothing moves.
  // Looked for from the refused starts, which are few, rather than from every waiting row, which are many while a
  // large file goes out chunk by chunk.
  if (!TRY(tx.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM sync_outbox s WHERE s.kind='cahier_vt_act' AND s.status IN('rejected',"
          "'superseded') AND CASE WHEN json_valid(s.receipt_json) THEN json_extract(s.receipt_json,'$.code') END "
          "IN('vt_snapshot_changed','vt_already_started') AND EXISTS(SELECT 1 FROM sync_outbox w WHERE w.status "
          "IN('pending','blocked') AND w.kind IN('geo_plan','geo_source','project_document') AND CASE WHEN "
          "json_valid(w.request_json) THEN json_extract(w.request_json,'$.dependency') END=s.operation_id))")))
    return 0;
  Replacements replaced;
  std::int64_t count = 0;
  for (auto& [operation_id, text, base] : TRY(waiting_rows(tx))) {
    Operation operation = TRY(read_stored_operation(text));
    if (!operation.dependency) continue;
    if (replaced.contains(operation.dependency->to_string())) {
      count += TRY(follow_replacement(tx, operation_id, operation, base, replaced, clock)) ? 1 : 0;
      continue;
    }
    if (!is_file_kind(operation.payload.kind())) continue;
    auto start = TRY((tx.query_optional<std::string, std::optional<std::string>>(
        "SELECT request_json,json_extract(request_json,'$.payload.data.event.action.type') FROM sync_outbox WHERE "
        "operation_id=?1 AND status IN('rejected','superseded') AND kind='cahier_vt_act' AND "
        "CASE WHEN json_valid(receipt_json) THEN json_extract(receipt_json,'$.code') END IN('vt_snapshot_changed',"
        "'vt_already_started')",
        operation.dependency->to_string())));
    if (!start) continue;
    const Operation refused = TRY(read_stored_operation(std::get<0>(*start)));
    if (refused.organization_id != operation.organization_id || refused.project_id != operation.project_id ||
        refused.payload.kind() != protocol::EntityKind::kCahierVtAct || std::get<1>(*start) != "start")
      continue;
    TRY(requeue(tx, operation_id, std::move(operation), base, refused.dependency, replaced, clock));
    ++count;
  }
  return count;
}

Status repair_incomplete_document_sources(Connection& tx, const Clock& clock) {
  constexpr std::size_t kChunk = protocol::geo::kGeoSourceChunkBytes;
  // `+sequence`: found through the kind index and sorted, rather than through every refused row in the order
  // of the status index.
  auto rejected = TRY((tx.query_all<std::string, std::string, std::optional<std::string>>(
      "SELECT operation_id,request_json," QV_OUTBOX_BASE("sync_outbox") " FROM sync_outbox WHERE "
      "kind='project_document' AND "
      "status='rejected' AND CASE WHEN json_valid(receipt_json) THEN json_extract(receipt_json,'$.code') END="
      "'source_incomplete' ORDER BY +sequence")));
  Replacements replaced;
  for (auto& [operation_id, text, base] : rejected) {
    Operation operation = TRY(read_stored_operation(text));
    const auto* document = operation.payload.get_if<protocol::ProjectDocument>();
    if (!document) return fail(sync_invalid_error());
    const std::string project = operation.project_id.to_string();
    const auto deleted = TRY(tx.query_optional<std::optional<std::int64_t>>(
        "SELECT json_extract(payload,'$.deleted') FROM project_documents WHERE id=?1", operation.entity_id.to_string()));
    if (deleted && deleted->value_or(0) == 1) continue;

    const std::vector<FileRef> refs = file_refs(*document);
    bool purged = false;
    for (const auto& ref : refs) purged = purged || TRY(is_source_purged(tx, ref.source_id.to_string()));
    if (purged) continue;

    std::vector<StoredFile> files;
    bool missing = false;
    for (const auto& ref : refs) {
      auto row = TRY((tx.query_optional<std::string, std::string, Blob>(
          "SELECT name,kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1", project, ref.hash)));
      if (!row) {
        missing = true;
        break;
      }
      auto& [name, kind, bytes] = *row;
      if (sha256_hex(bytes) != ref.hash) return fail(sync_invalid_error());
      files.push_back(StoredFile{ref.source_id, std::move(name), ref.hash, std::move(kind), std::move(bytes)});
    }
    if (missing) continue;

    // One chain through every chunk of every file; the document waits for the last one.
    std::optional<Uuid> chain;
    for (const StoredFile& file : files) {
      const std::span<const std::uint8_t> bytes = file.bytes;
      // The name cut on a character boundary to 255 bytes: the platform refuses a longer one, and a chunk it
      // refuses would roll back every pass.
      const std::string name = replicable_file_name(file.name);
      for (std::size_t at = 0, index = 0; at < bytes.size(); at += kChunk, ++index) {
        const std::string entity = protocol::geo::geo_source_chunk_entity_id(file.source_id, index);
        Operation chunk;
        chunk.operation_id = TRY(parse_sync_uuid(new_id()));
        chunk.organization_id = operation.organization_id;
        chunk.project_id = operation.project_id;
        chunk.entity_id = TRY(parse_sync_uuid(entity));
        chunk.dependency = chain;
        const protocol::geo::GeoSource data{
            .source_id = file.source_id,
            .name = name,
            .hash = file.hash,
            .kind = file.kind,
            .size = bytes.size(),
            .index = index,
            .data = base64_encode(bytes.subspan(at, std::min(kChunk, bytes.size() - at)))};
        auto payload = protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(json::to_json(data)));
        if (!payload) return fail(sync_invalid_error());
        chunk.payload = std::move(*payload);
        auto chunk_base = TRY(tx.query_optional<std::string>(
            "SELECT state_json FROM sync_bases WHERE kind='geo_source' AND entity_id=?1", entity));
        if (chunk_base) chunk.base_revision = TRY(stored_base_revision(*chunk_base));
        TRY(insert_outbox_operation_on_base(tx, chunk, chunk_base, clock));
        chain = chunk.operation_id;
      }
    }
    TRY(requeue(tx, operation_id, std::move(operation), base, chain, replaced, clock));
  }
  if (replaced.empty()) return {};
  for (auto& [operation_id, text, base] : TRY(waiting_rows(tx))) {
    const Operation operation = TRY(read_stored_operation(text));
    TRY(follow_replacement(tx, operation_id, operation, base, replaced, clock));
  }
  return {};
}

}  // namespace qv::database
