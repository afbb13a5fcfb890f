#include "database/sync/kinds/file_repairs.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/outbox_status.hpp"
#include "database/sync/kinds/received_chunks.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "protocol/envelope.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/project_document.hpp"

namespace qv::database {
namespace {

using protocol::EntityKind;
using protocol::Operation;
using protocol::Uuid;

// A stored JSON text names the source when one of its text values is the source id.
#define QV_NAMES_SOURCE(column) "EXISTS(SELECT 1 FROM json_tree(" column ") WHERE type='text' AND atom=?2)"

constexpr std::string_view kActiveDocumentNaming =
    "SELECT EXISTS(SELECT 1 FROM project_documents WHERE project_id=?1 AND "
    "coalesce(json_extract(payload,'$.deleted'),0)=0 AND " QV_NAMES_SOURCE("project_documents.payload") ")";
constexpr std::string_view kUnsentPlanNaming =
    "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='geo_plan' AND project_id=?1 AND status NOT "
    "IN('accepted','superseded') AND " QV_NAMES_SOURCE("sync_outbox.request_json") ")";
constexpr std::string_view kReceivedVersionNaming =
    "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind IN('project_document','geo_plan') AND "
    "json_extract(state_json,'$.projectId')=?1 AND " QV_NAMES_SOURCE("sync_bases.state_json") ")";
constexpr std::string_view kLocalPlanNaming =
    "SELECT EXISTS(SELECT 1 FROM geo_plans WHERE project_id=?1 AND " QV_NAMES_SOURCE("geo_plans.document_json") ")";

// The receipt's code, when the receipt reads as JSON and its code is text.
#define QV_RECEIPT_CODE(column)                                                                              \
  "CASE WHEN " column " IS NOT NULL AND json_valid(" column ") AND json_type(" column ",'$.code')='text' THEN " \
  "json_extract(" column ",'$.code') END"

Result<bool> names_source(Connection& tx, std::string_view sql, std::string_view project, std::string_view source) {
  return TRY(tx.query_row<bool>(sql, project, source));
}

// The chunk fields of a `geo_source` payload, or none for any other payload.
std::optional<GeoSourceChunk> chunk_of(const Operation& operation) {
  const auto* record = operation.payload.get_if<protocol::GeoSource>();
  if (!record) return std::nullopt;
  return geo_source_chunk_fields(*record);
}

// Every source id a version names in place of `from` becomes `to`; answers whether any did.
bool rename_source(protocol::ProjectDocument& document, const Uuid& from, const Uuid& to) {
  bool changed = false;
  for (auto& version : document.versions) {
    if (version.source_id == from) {
      version.source_id = to;
      changed = true;
    }
    if (version.text_source_id && *version.text_source_id == from) {
      version.text_source_id = to;
      changed = true;
    }
  }
  return changed;
}

// One chunk of a file as its `geo_source` payload.
Result<protocol::Payload> chunk_payload(const protocol::geo::GeoSource& chunk) {
  auto payload = protocol::read_payload_data(EntityKind::kGeoSource, std::string_view(json::to_json(chunk)));
  if (!payload) return fail(sync_invalid_error());
  return std::move(*payload);
}

// The outbox as both withdrawals read it, in queue order: the rows still open (the only ones a withdrawal moves),
// and every chunk and document, whose payloads the rules read whole. Of another row only the envelope is read;
// its operation is read when a withdrawal queues it again.
struct Entry {
  std::string operation_id;
  std::optional<OutboxStatus> status;
  std::optional<std::string> base;
  std::optional<std::string> receipt_code;  // chunks and documents
  EntityKind kind = EntityKind::kProject;
  Uuid organization_id;
  Uuid project_id;
  Uuid entity_id;
  std::optional<Uuid> dependency;
  // Chunks and documents. Held apart: a payload is large, and the reading holds tens of thousands of entries.
  std::unique_ptr<const Operation> operation;
};

// The quoted text at the start of `rest`, taken off it; none unless it is a string without escapes (every
// id and kind name is).
std::optional<std::string_view> take_string(std::string_view& rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  for (std::size_t end = 1; end < rest.size(); ++end) {
    if (rest[end] == '\\') return std::nullopt;
    if (rest[end] != '"') continue;
    const std::string_view value = rest.substr(1, end - 1);
    rest.remove_prefix(end + 1);
    return value;
  }
  return std::nullopt;
}

bool take(std::string_view& rest, std::string_view token) {
  if (!rest.starts_with(token)) return false;
  rest.remove_prefix(token.size());
  return true;
}

// The envelope of a row read whole by one extraction: `["organization","project","entity","kind",dependency]`,
// the dependency a string or null. Anything else does not read.
Status read_envelope(std::string_view text, Entry& entry) {
  std::string_view rest = text;
  std::optional<std::string_view> fields[4];
  if (!take(rest, "[")) return fail(sync_invalid_error());
  for (auto& field : fields) {
    field = take_string(rest);
    if (!field || !take(rest, ",")) return fail(sync_invalid_error());
  }
  std::optional<std::string_view> dependency;
  if (!take(rest, "null")) {
    dependency = take_string(rest);
    if (!dependency) return fail(sync_invalid_error());
  }
  if (rest != "]") return fail(sync_invalid_error());
  entry.organization_id = TRY(parse_sync_uuid(*fields[0]));
  entry.project_id = TRY(parse_sync_uuid(*fields[1]));
  entry.entity_id = TRY(parse_sync_uuid(*fields[2]));
  const auto kind = protocol::entity_kind_from_name(*fields[3]);
  if (!kind) return fail(sync_invalid_error());
  entry.kind = *kind;
  if (dependency) entry.dependency = TRY(parse_sync_uuid(*dependency));
  return {};
}

Result<std::vector<Entry>> read_outbox(Connection& tx) {
  std::vector<Entry> out;
  // Only a chunk's receipt is read (the rules look at no other). Of another row the envelope comes from one
  // extraction of its five fields. The outbox is read in its own order (NOT INDEXED): a large part of it is
  // open, and the two index searches and the sort of their rows cost more than one pass over the table.
  TRY(tx.query("SELECT operation_id,status," QV_OUTBOX_BASE("sync_outbox") ",CASE WHEN kind IN('geo_source',"
               "'project_document') THEN "
               QV_RECEIPT_CODE("receipt_json") " END,kind IN('geo_source','project_document'),"
               "CASE WHEN kind IN('geo_source','project_document') THEN request_json WHEN json_valid(request_json) "
               "THEN json_extract(request_json,'$.organizationId','$.projectId','$.entityId','$.payload.kind',"
               "'$.dependency') END FROM sync_outbox NOT INDEXED WHERE status IN('pending','blocked','rejected') OR "
               "kind IN('geo_source','project_document') ORDER BY sequence",
               [&](Row& row) -> Status {
                 Entry entry;
                 entry.operation_id = TRY(row.get<std::string>(0));
                 entry.status = outbox_status(TRY(row.get<std::string>(1)));
                 entry.base = TRY(row.get<std::optional<std::string>>(2));
                 entry.receipt_code = TRY(row.get<std::optional<std::string>>(3));
                 const auto text = TRY(row.get<std::optional<std::string>>(5));
                 // A row that is not JSON, or whose envelope does not read, refuses the repair as its
                 // whole reading did.
                 if (!text) return fail(sync_invalid_error());
                 if (TRY(row.get<bool>(4))) {
                   Operation operation = TRY(read_stored_operation(*text));
                   entry.kind = operation.payload.kind();
                   entry.organization_id = operation.organization_id;
                   entry.project_id = operation.project_id;
                   entry.entity_id = operation.entity_id;
                   entry.dependency = operation.dependency;
                   entry.operation = std::make_unique<const Operation>(std::move(operation));
                 } else {
                   TRY(read_envelope(*text, entry));
                 }
                 out.push_back(std::move(entry));
                 return {};
               }));
  return out;
}

// An outbox reading, with the counters it was taken under: the connection's own changes and the data version
// that moves with every other connection's commit. The document withdrawals of one pass share it while neither
// moved, so that a pass reads and parses its outbox once.
struct OutboxReading {
  std::int64_t changes = 0;
  std::int64_t data_version = 0;
  std::shared_ptr<const std::vector<Entry>> entries;
};

Result<std::int64_t> data_version(Connection& tx) { return tx.query_row<std::int64_t>("PRAGMA data_version"); }

Result<OutboxReading> read_reading(Connection& tx) {
  OutboxReading reading;
  reading.changes = sqlite3_total_changes64(tx.handle());
  reading.data_version = TRY(data_version(tx));
  reading.entries = std::make_shared<const std::vector<Entry>>(TRY(read_outbox(tx)));
  return reading;
}

// The given reading while nothing moved since it was taken, else a new one.
Result<std::shared_ptr<const std::vector<Entry>>> current_entries(Connection& tx, const OutboxReading* last) {
  if (last && last->changes == sqlite3_total_changes64(tx.handle()) && last->data_version == TRY(data_version(tx)))
    return last->entries;
  return TRY(read_reading(tx)).entries;
}

// A row a withdrawal may still move: waiting, or refused (and so not yet taken up).
bool open_status(std::optional<OutboxStatus> status) {
  if (!status) return false;
  switch (*status) {
    case OutboxStatus::kPending:
    case OutboxStatus::kBlocked:
    case OutboxStatus::kRejected:
      return true;
    case OutboxStatus::kAccepted:
    case OutboxStatus::kConflict:
    case OutboxStatus::kQuarantined:
    case OutboxStatus::kSuperseded:
      return false;
  }
  return false;
}

// (organisation, project, entity or source id)
using Key = std::tuple<std::string, std::string, std::string>;
Key key_of(const Entry& entry, const Uuid& id) {
  return {entry.organization_id.to_string(), entry.project_id.to_string(), id.to_string()};
}

// The chunk fields of a `geo_source` entry, or none for any other entry.
std::optional<GeoSourceChunk> chunk_of(const Entry& entry) {
  return entry.operation ? chunk_of(*entry.operation) : std::nullopt;
}

std::optional<Uuid> purged_source(const Entry& entry) {
  if (entry.status != OutboxStatus::kRejected || entry.receipt_code != "source_purged") return std::nullopt;
  auto chunk = chunk_of(entry);
  if (!chunk) return std::nullopt;
  return chunk->source_id;
}

// Supersedes every open entry the rule names; what waited on one follows onto what it waited for (or onto
// nothing), provided the operation it waited on is of its organisation and project.
template <typename Rule>
Status withdraw(Connection& tx, const std::vector<Entry>& entries, const Rule& withdrawn, const Clock& clock) {
  std::map<std::string, std::optional<Uuid>, std::less<>> replaced;
  for (const Entry& entry : entries) {
    if (!open_status(entry.status)) continue;
    std::optional<Uuid> resolved = entry.dependency;
    bool moved = false;
    if (entry.dependency) {
      auto found = replaced.find(entry.dependency->to_string());
      if (found != replaced.end()) {
        resolved = found->second;
        moved = true;
      }
    }
    if (withdrawn(entry)) {
      TRY(supersede_operation(tx, entry.operation_id));
      replaced.insert_or_assign(entry.operation_id, resolved);
      continue;
    }
    if (!moved || entry.status == OutboxStatus::kRejected) continue;
    auto text = TRY(tx.query_optional<std::string>("SELECT request_json FROM sync_outbox WHERE operation_id=?1",
                                                   entry.dependency->to_string()));
    if (!text) continue;
    const Operation before = TRY(read_stored_operation(*text));
    if (before.organization_id != entry.organization_id || before.project_id != entry.project_id) continue;
    Operation copy = entry.operation
                         ? *entry.operation
                         : TRY(read_stored_operation(TRY(tx.query_row<std::string>(
                               "SELECT request_json FROM sync_outbox WHERE operation_id=?1", entry.operation_id))));
    copy.operation_id = TRY(parse_sync_uuid(new_id()));
    copy.dependency = resolved;
    TRY(insert_outbox_operation_on_base(tx, copy, entry.base, clock));
    TRY(supersede_operation(tx, entry.operation_id));
    replaced.insert_or_assign(entry.operation_id, copy.operation_id);
  }
  return {};
}

}  // namespace

Status repair_purged_geo_sources(Connection& tx, const Clock& clock) {
  constexpr std::size_t kChunk = protocol::geo::kGeoSourceChunkBytes;
  // `+sequence`: found through the kind index and sorted, rather than through every refused row in the order
  // of the status index.
  auto purged = TRY((tx.query_all<std::string, std::string>(
      "SELECT operation_id,request_json FROM sync_outbox WHERE kind='geo_source' AND status='rejected' AND " QV_RECEIPT_CODE(
          "receipt_json") "='source_purged' ORDER BY +sequence")));
  for (const auto& [rejected_id, text] : purged) {
    const Operation rejected = TRY(read_stored_operation(text));
    // An earlier turn may have taken this row up already.
    const auto now_status = TRY(tx.query_optional<std::string>("SELECT status FROM sync_outbox WHERE operation_id=?1",
                                                               rejected_id));
    if (!now_status || outbox_status(*now_status) != OutboxStatus::kRejected) continue;
    const auto chunk = chunk_of(rejected);
    if (!chunk) continue;
    const std::string project = rejected.project_id.to_string();
    const Uuid old_source = chunk->source_id;
    const std::string old_text = old_source.to_string();

    // Only a file an active document here still needs is published again.
    auto documents = TRY((tx.query_all<std::string, std::string>(
        "SELECT id,payload FROM project_documents WHERE project_id=?1 AND coalesce(json_extract(payload,'$.deleted'),0)=0 "
        "AND " QV_NAMES_SOURCE("project_documents.payload") " ORDER BY id",
        project, old_text)));
    if (documents.empty()) continue;
    // Suspended while a version received from the platform or a plan still on its way names the old id.
    if (TRY(names_source(tx, kReceivedVersionNaming, project, old_text)) ||
        TRY(names_source(tx, kUnsentPlanNaming, project, old_text)))
      continue;
    auto bytes = TRY(tx.query_optional<Blob>("SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1",
                                             project, chunk->hash));
    if (!bytes) continue;
    if (static_cast<std::int64_t>(bytes->size()) != chunk->size || sha256_hex(*bytes) != chunk->hash)
      return fail(sync_invalid_error());

    // The same bytes under an identity of their own, next to the old row.
    const Uuid new_source = TRY(parse_sync_uuid(new_id()));
    TRY(tx.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,?6)",
                   new_source.to_string(), project, chunk->name, chunk->hash, chunk->kind, *bytes));
    std::optional<Uuid> last;
    const std::span<const std::uint8_t> all = *bytes;
    for (std::size_t at = 0, index = 0; at < all.size(); at += kChunk, ++index) {
      Operation op;
      op.operation_id = TRY(parse_sync_uuid(new_id()));
      op.organization_id = rejected.organization_id;
      op.project_id = rejected.project_id;
      op.entity_id = TRY(parse_sync_uuid(protocol::geo::geo_source_chunk_entity_id(new_source, index)));
      op.dependency = last;
      op.payload = TRY(chunk_payload(protocol::geo::GeoSource{
          .source_id = new_source,
          .name = chunk->name,
          .hash = chunk->hash,
          .kind = chunk->kind,
          .size = all.size(),
          .index = index,
          .data = base64_encode(all.subspan(at, std::min(kChunk, all.size() - at)))}));
      TRY(insert_outbox_operation(tx, op, std::nullopt, clock));
      last = op.operation_id;
    }

    std::set<std::string, std::less<>> document_ids;
    for (const auto& document : documents) document_ids.insert(std::get<0>(document));
    std::map<std::string, std::optional<Uuid>, std::less<>> replaced;
    auto rows = TRY((tx.query_all<std::string, std::string, std::optional<std::string>>(
        "SELECT operation_id,request_json," QV_OUTBOX_BASE("sync_outbox") " FROM sync_outbox WHERE status "
        "IN('pending','blocked','rejected') ORDER BY sequence")));
    for (auto& [operation_id, request, base] : rows) {
      Operation operation = TRY(read_stored_operation(request));
      if (operation.organization_id != rejected.organization_id || operation.project_id != rejected.project_id)
        continue;
      if (auto other = chunk_of(operation); other && other->source_id == old_source) {
        TRY(supersede_operation(tx, operation_id));
        replaced.insert_or_assign(operation_id, last);
        continue;
      }
      bool changed = false;
      if (auto* document = operation.payload.get_if<protocol::ProjectDocument>();
          document && document_ids.contains(operation.entity_id.to_string()))
        changed = rename_source(*document, old_source, new_source);
      bool moved = false;
      if (operation.dependency) {
        if (auto found = replaced.find(operation.dependency->to_string()); found != replaced.end()) {
          operation.dependency = found->second;
          moved = true;
        }
      } else if (changed) {
        // The document now waits for the new file.
        operation.dependency = last;
      }
      if (!moved && !changed) continue;
      operation.operation_id = TRY(parse_sync_uuid(new_id()));
      TRY(insert_outbox_operation_on_base(tx, operation, base, clock));
      TRY(supersede_operation(tx, operation_id));
      replaced.insert_or_assign(operation_id, operation.operation_id);
    }

    // The documents here name the new id; their revision and date stay.
    for (const auto& [id, payload] : documents) {
      auto document = json::from_json<protocol::ProjectDocument>(payload);
      if (!document) return fail(sync_invalid_error());
      rename_source(*document, old_source, new_source);
      TRY(tx.execute("UPDATE project_documents SET payload=?1 WHERE id=?2 AND project_id=?3", json::to_json(*document),
                     id, project));
    }
  }
  return {};
}

namespace {

// The sources' withdrawal; `out` receives the reading it took, when it took one.
Status withdraw_document_sources(Connection& tx, const Clock& clock, std::optional<OutboxReading>* out) {
  // Without a chunk refused as purged nor a document on its way, there is nothing to withdraw.
  if (!TRY(tx.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='geo_source' AND status='rejected' AND " QV_RECEIPT_CODE(
              "receipt_json") "='source_purged') OR EXISTS(SELECT 1 FROM sync_outbox WHERE kind='project_document' "
                              "AND status IN('pending','blocked','rejected'))")))
    return {};
  OutboxReading reading = TRY(read_reading(tx));
  const std::vector<Entry>& entries = *reading.entries;
  std::set<Key> unneeded_sources;
  std::set<Key> deleted_here;
  std::set<Key> examined;
  for (const Entry& entry : entries) {
    const std::string project = entry.project_id.to_string();
    if (auto source = purged_source(entry)) {
      const Key key = key_of(entry, *source);
      if (!examined.insert(key).second) continue;
      const std::string id = source->to_string();
      if (!TRY(names_source(tx, kActiveDocumentNaming, project, id)) &&
          !TRY(names_source(tx, kUnsentPlanNaming, project, id)))
        unneeded_sources.insert(key);
      continue;
    }
    if (!open_status(entry.status) || entry.kind != EntityKind::kProjectDocument) continue;
    const Key key = key_of(entry, entry.entity_id);
    if (deleted_here.contains(key)) continue;
    // Deleted on this device before the platform ever accepted it.
    if (TRY(tx.query_row<bool>(
            "SELECT EXISTS(SELECT 1 FROM project_documents WHERE id=?1 AND project_id=?2 AND "
            "json_extract(payload,'$.deleted')=1) AND NOT EXISTS(SELECT 1 FROM sync_bases WHERE kind='project_document' "
            "AND entity_id=?1)",
            entry.entity_id.to_string(), project)))
      deleted_here.insert(key);
  }
  if (!unneeded_sources.empty() || !deleted_here.empty())
    TRY(withdraw(
        tx, entries,
        [&](const Entry& entry) {
          if (auto chunk = chunk_of(entry)) return unneeded_sources.contains(key_of(entry, chunk->source_id));
          return entry.kind == EntityKind::kProjectDocument && deleted_here.contains(key_of(entry, entry.entity_id));
        },
        clock));
  // What the withdrawal wrote moved the counters: the next withdrawal then reads again.
  if (out) *out = std::move(reading);
  return {};
}

Status withdraw_document_bases(Connection& tx, const Clock& clock, const OutboxReading* last) {
  // Only a document whose accepted state is known can have been deleted there.
  if (!TRY(tx.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project_document' AND "
                              "EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind='project_document' AND "
                              "b.entity_id=o.entity_id))")))
    return {};
  const auto reading = TRY(current_entries(tx, last));
  const std::vector<Entry>& entries = *reading;
  std::set<Key> deleted_there;
  std::set<Key> their_files;
  std::set<Key> purged;
  std::map<std::string, bool, std::less<>> base_deleted;  // per (project, entity): the accepted state says deleted
  for (const Entry& entry : entries) {
    if (auto source = purged_source(entry)) purged.insert(key_of(entry, *source));
    const auto* document = entry.operation ? entry.operation->payload.get_if<protocol::ProjectDocument>() : nullptr;
    if (!document) continue;
    const std::string entity = entry.entity_id.to_string();
    const std::string memo = entry.project_id.to_string() + entity;
    auto known = base_deleted.find(memo);
    if (known == base_deleted.end()) {
      bool deleted = false;
      if (auto text = TRY(sync_base_text(tx, EntityKind::kProjectDocument, entity))) {
        auto state = protocol::state_from_json(*text);
        if (!state) return fail(sync_invalid_error());
        const auto* accepted = state->payload.get_if<protocol::ProjectDocument>();
        deleted = state->project_id == entry.project_id && accepted && accepted->deleted;
      }
      known = base_deleted.emplace(memo, deleted).first;
    }
    if (!known->second) continue;
    deleted_there.insert(key_of(entry, entry.entity_id));
    for (const auto& version : document->versions)
      for (const auto& [source, hash] : protocol::document_version_files(version))
        their_files.insert(key_of(entry, source));
  }
  // Only files nothing here names any more; a check that fails keeps the file.
  std::erase_if(their_files, [&](const Key& key) {
    const auto& [organization, project, source] = key;
    if (!purged.contains(key)) return true;
    auto document = names_source(tx, kActiveDocumentNaming, project, source);
    auto plan = names_source(tx, kLocalPlanNaming, project, source);
    return !document || !plan || *document || *plan;
  });
  if (deleted_there.empty() && their_files.empty()) return {};
  return withdraw(
      tx, entries,
      [&](const Entry& entry) {
        if (auto chunk = chunk_of(entry)) return their_files.contains(key_of(entry, chunk->source_id));
        return entry.kind == EntityKind::kProjectDocument && deleted_there.contains(key_of(entry, entry.entity_id));
      },
      clock);
}

}  // namespace

Status repair_project_document_sources(Connection& tx, const Clock& clock) {
  return withdraw_document_sources(tx, clock, nullptr);
}

Status repair_project_document_bases(Connection& tx, const Clock& clock) {
  return withdraw_document_bases(tx, clock, nullptr);
}

Status repair_project_documents(Connection& tx, const Clock& clock) {
  std::optional<OutboxReading> reading;
  TRY(withdraw_document_sources(tx, clock, &reading));
  return withdraw_document_bases(tx, clock, reading ? &*reading : nullptr);
}

}  // namespace qv::database
