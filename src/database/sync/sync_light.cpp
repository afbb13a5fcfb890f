/*
 * Empties the Base64 `data` of stored sync records once the same bytes are found locally, and puts
 * it back into a payload on request. A run selects the settled operations and the bases that have
 * no key in `sync_light`, rewrites their texts and then adds the key; triggers remove the key when
 * a text changes, so the row is looked at again. The per-run `SyncFileCache` is passed down to the
 * kinds' `bytes` hooks, while one file, guarded by a mutex, can outlive a run. Lightening,
 * restoring and measuring all find the local bytes through `payload_bytes`.
 */
#include "database/sync/sync_light.hpp"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <variant>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/sync/outbox.hpp"
#include "database/sync/outbox_status.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/encoding.hpp"
#include "domain/log.hpp"
#include "protocol/envelope.hpp"

namespace qv::database {
namespace {

using json::Content;

AppError invalid_sync() { return AppError::validation(kInvalidSyncMessage); }

// The row of a payload's kind when the kind is lightened, or null.
const ReplicatedKind* light_row(const protocol::Payload& payload) {
  // A kind counts as lightened only with both a moment and a `bytes` hook, so a caller that gets a
  // row may call the hook without testing it.
  const ReplicatedKind* row = replicated_kind(payload.kind());
  return row && row->lightening.when != Lightened::kNo && row->lightening.bytes ? row : nullptr;
}

// The `data` text of a payload of a lightened kind: the text member `data` of a typed record, or the member of a
// record kept as read when it is a text; null for any other payload.
std::string* data_text(protocol::Payload& payload) {
  if (!light_row(payload)) return nullptr;
  // The branch is chosen at compile time for each record type, and the member's type must match
  // exactly: a `data` member that is not a plain std::string falls through to null. The pointer
  // leads into the payload itself, so writing through it changes the payload, and it must not
  // outlive it.
  return std::visit(
      [](auto& record) -> std::string* {
        if constexpr (requires { requires std::is_same_v<decltype(record.data), std::string>; }) {
          return &record.data;
        } else if constexpr (requires { requires std::is_same_v<decltype(record.content), Content>; }) {
          Content* data = json::find_member(record.content, "data");
          return data && data->type == Content::Type::kString ? &data->string : nullptr;
        } else {
          return nullptr;
        }
      },
      payload.data);
}

bool data_is_empty(const protocol::Payload& payload) {
  // The cast only lets the const payload through `data_text`, and nothing is written. False covers
  // two cases: a `data` that still holds text, and a payload with no `data` text at all.
  const std::string* data = data_text(const_cast<protocol::Payload&>(payload));
  return data && data->empty();
}

// The file kept by an earlier run: its key and length, the stamp of the stored files it was checked under,
// its row, and its bytes while they are kept (null once let go: read again by its row, not hashed again).
struct KeptFile {
  SyncFileCache::Key key;
  std::int64_t size = 0;
  Blob stamp;
  std::int64_t row = 0;
  SyncFileCache::File file;
};
// Guards `g_kept`, which the whole process shares; it is held for short accesses only, never while
// the database is read.
std::mutex g_kept_mutex;
std::optional<KeptFile> g_kept;

Result<std::optional<FileSlice>> payload_bytes(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                               std::string_view entity_id, const protocol::Payload& payload) {
  const ReplicatedKind* row = light_row(payload);
  if (!row) return std::optional<FileSlice>();
  return row->lightening.bytes(cache, conn, project_id, entity_id, payload);
}

// The lightened kinds as an SQL list of their names ("('a','b')"): names of the rows, never outside input.
std::string light_kinds() {
  std::string out;
  for (const ReplicatedKind& row : replicated_kinds()) {
    if (row.lightening.when == Lightened::kNo) continue;
    out += (out.empty() ? "('" : ",'") + std::string(protocol::entity_kind_name(row.kind)) + "'";
  }
  return out.empty() ? "('')" : out + ")";
}

bool decodes_to(std::string_view base64, std::span<const std::uint8_t> bytes) {
  // The length comes first, so that a text of the wrong size is refused without being decoded.
  // Invalid Base64 answers false as well.
  auto size = base64_decoded_size(base64);
  if (!size || *size != bytes.size()) return false;
  auto decoded = base64_decode(base64);
  return decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end());
}

std::int64_t length_of(const std::optional<std::string>& text) {
  return text ? static_cast<std::int64_t>(text->size()) : 0;
}

Result<std::string> lighten_state_text(SyncFileCache& cache, Connection& conn, std::string_view state_json) {
  auto state = protocol::state_from_json(state_json);
  if (!state) return fail(invalid_sync());
  // The answer of `lighten_payload` is not looked at: a state whose bytes are not here keeps its
  // `data`, and the text is written back all the same.
  if (!data_is_empty(state->payload)) {
    TRY(lighten_payload(cache, conn, state->project_id.to_string(), state->entity_id.to_string(), state->payload));
  }
  return protocol::state_to_json(*state);
}

Status create_marker_triggers(Connection& conn) {
  // Each trigger drops the marker of the row it watches. `IS NOT` compares nulls too, so a receipt
  // going from null to a text counts as a change, while an update that writes the same text keeps
  // the marker. The key expressions must stay equal to those the marker inserts below use, such as
  // `op:` followed by the operation id.
  TRY(conn.execute_batch(
      "CREATE TRIGGER IF NOT EXISTS sync_light_base_insert AFTER INSERT ON sync_bases BEGIN "
      "DELETE FROM sync_light WHERE key='base:'||NEW.kind||':'||NEW.entity_id; END;"
      "CREATE TRIGGER IF NOT EXISTS sync_light_base_update AFTER UPDATE OF state_json ON sync_bases "
      "WHEN NEW.state_json IS NOT OLD.state_json BEGIN "
      "DELETE FROM sync_light WHERE key='base:'||NEW.kind||':'||NEW.entity_id; END;"
      "CREATE TRIGGER IF NOT EXISTS sync_light_receipt_insert AFTER INSERT ON sync_receipt_history BEGIN "
      "DELETE FROM sync_light WHERE key='op:'||NEW.operation_id; END;"
      "CREATE TRIGGER IF NOT EXISTS sync_light_outbox_update AFTER UPDATE OF receipt_json,status ON sync_outbox "
      "WHEN NEW.receipt_json IS NOT OLD.receipt_json OR NEW.status IS NOT OLD.status BEGIN "
      "DELETE FROM sync_light WHERE key='op:'||NEW.operation_id; END;"));
  return {};
}

// One accepted operation: its request, receipt, base and receipt history. Answers the bytes saved, or
// none when its own payload could not be lightened (then nothing of it is written).
Result<std::optional<std::int64_t>> lighten_operation(SyncFileCache& cache, Connection& conn,
                                                      const std::string& operation_id) {
  // The base is kept beside the row, or in it for an operation queued before it was kept apart.
  auto [sequence, request_json, receipt_json, row_base, side_base] =
      TRY((conn.query_row<std::int64_t, std::string, std::optional<std::string>, std::optional<std::string>,
                          std::optional<std::string>>(
          "SELECT o.sequence,o.request_json,o.receipt_json,o.base_json,(SELECT b.base_json FROM sync_outbox_bases b "
          "WHERE b.sequence=o.sequence) FROM sync_outbox o WHERE o.operation_id=?1",
          operation_id)));
  // The separate base wins when both are present, and the update below writes back to the place it
  // was read from.
  const std::optional<std::string>& base_json = side_base ? side_base : row_base;
  auto operation = protocol::operation_from_json(request_json);
  if (!operation) return fail(invalid_sync());
  const std::string project_id = operation->project_id.to_string();
  const std::string entity_id = operation->entity_id.to_string();
  // Emptiness is tested first because `lighten_payload` answers false for a `data` already empty
  // when the local bytes are not. Without the test, an operation already light would never get its
  // marker.
  if (!data_is_empty(operation->payload)) {
    if (!TRY(lighten_payload(cache, conn, project_id, entity_id, operation->payload))) {
      // Leaves before the first UPDATE, so the operation keeps its texts and gets no marker: a
      // later run tries it again.
      return std::optional<std::int64_t>();
    }
  }
  std::optional<std::string> new_receipt;
  // Unlike the request, the receipt and the base do not decide the outcome: where their bytes
  // cannot be matched they keep them, and the operation is marked all the same.
  if (receipt_json) new_receipt = TRY(lighten_receipt(cache, conn, project_id, entity_id, *receipt_json));
  std::optional<std::string> new_base;
  if (base_json) new_base = TRY(lighten_state_text(cache, conn, *base_json));
  std::string new_request = protocol::operation_to_json(*operation);
  if (side_base) {
    TRY(conn.execute("UPDATE sync_outbox SET request_json=?1,receipt_json=?2 WHERE operation_id=?3", new_request,
                     new_receipt, operation_id));
    TRY(conn.execute("UPDATE sync_outbox_bases SET base_json=?1 WHERE sequence=?2", new_base, sequence));
  } else {
    TRY(conn.execute("UPDATE sync_outbox SET request_json=?1,receipt_json=?2,base_json=?3 WHERE operation_id=?4",
                     new_request, new_receipt, new_base, operation_id));
  }

  std::int64_t saved = 0;
  // The rows are collected before the loop, which updates the table they come from.
  auto history = TRY((conn.query_all<std::int64_t, std::string>(
      "SELECT id,receipt_json FROM sync_receipt_history WHERE operation_id=?1", operation_id)));
  for (const auto& [id, old_text] : history) {
    std::string new_text = TRY(lighten_receipt(cache, conn, project_id, entity_id, old_text));
    if (new_text == old_text) continue;
    // Ignored when the operation already has a history row with the new text: that row keeps it.
    if (TRY(conn.execute("UPDATE OR IGNORE sync_receipt_history SET receipt_json=?1 WHERE id=?2", new_text, id)) == 1) {
      saved += static_cast<std::int64_t>(old_text.size()) - static_cast<std::int64_t>(new_text.size());
    }
  }
  // Lengths are made signed before subtracting, because a text written back may be longer than the
  // one read. A request going from 1,400 to 200 bytes and a receipt going from 1,500 to 300, with
  // no base, add 2,400.
  saved += static_cast<std::int64_t>(request_json.size()) + length_of(receipt_json) + length_of(base_json) -
           static_cast<std::int64_t>(new_request.size()) - length_of(new_receipt) - length_of(new_base);
  // Has to follow the updates: changing `receipt_json` fires the trigger that deletes this very
  // key.
  TRY(conn.execute("INSERT OR IGNORE INTO sync_light VALUES('op:'||?1)", operation_id));
  return std::optional<std::int64_t>(saved);
}

Result<std::optional<std::int64_t>> lighten_base(SyncFileCache& cache, Connection& conn, const std::string& kind,
                                                 const std::string& entity_id) {
  auto old_text = TRY(conn.query_row<std::string>("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                  kind, entity_id));
  auto state = protocol::state_from_json(old_text);
  if (!state) return fail(invalid_sync());
  // Same order as for an operation: a base already light goes straight to its marker, and one
  // whose bytes are not here is left unwritten and unmarked.
  if (!data_is_empty(state->payload)) {
    if (!TRY(lighten_payload(cache, conn, state->project_id.to_string(), state->entity_id.to_string(),
                             state->payload))) {
      return std::optional<std::int64_t>();
    }
  }
  std::string new_text = protocol::state_to_json(*state);
  TRY(conn.execute("UPDATE sync_bases SET state_json=?1 WHERE kind=?2 AND entity_id=?3", new_text, kind, entity_id));
  // Written after the UPDATE, whose trigger removes the key when the text has changed.
  TRY(conn.execute("INSERT OR IGNORE INTO sync_light VALUES('base:'||?1||':'||?2)", kind, entity_id));
  return std::optional<std::int64_t>(static_cast<std::int64_t>(old_text.size()) -
                                     static_cast<std::int64_t>(new_text.size()));
}

}  // namespace

std::optional<SyncFileCache::File> SyncFileCache::find(const Key& key) const {
  // Two kinds of absence are told apart: no value means the key was never stored, while a value
  // holding a null file means it was stored as having none.
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void SyncFileCache::store(Key key, File file) {
  // The limit is tested before the new file is added, so the total may pass it by the last file;
  // the next store then empties the whole cache. A caller still holding a file keeps it alive
  // through its own shared pointer.
  if (bytes_ > kSyncFileCacheBytes) {
    files_.clear();
    bytes_ = 0;
  }
  // The size is read here because the next line moves the file away; a null file counts for
  // nothing.
  const std::size_t added = file ? file->size() : 0;
  auto [it, inserted] = files_.insert_or_assign(std::move(key), std::move(file));
  (void)it;
  if (inserted) bytes_ += added;
}

Result<SyncFileCache::File> kept_file(const SyncFileCache::Key& key, std::int64_t size,
                                      const std::optional<Blob>& stamp,
                                      const std::function<Result<std::optional<Blob>>(std::int64_t row)>& reload) {
  // A null file tells the caller that nothing kept can be reused. Without a stamp, nothing shows
  // that the stored files are unchanged.
  if (!stamp) return SyncFileCache::File();
  std::int64_t row = 0;
  {
    std::lock_guard lock(g_kept_mutex);
    // Key, length and stamp must all agree; a single difference rules the kept file out.
    if (!g_kept || g_kept->key != key || g_kept->size != size || g_kept->stamp != *stamp) return SyncFileCache::File();
    if (g_kept->file) return g_kept->file;
    row = g_kept->row;
  }
  // Read with the mutex released, so that other threads do not wait on the database.
  auto bytes = TRY(reload(row));
  if (!bytes || static_cast<std::int64_t>(bytes->size()) != size) return SyncFileCache::File();
  auto file = std::make_shared<const Blob>(std::move(*bytes));
  std::lock_guard lock(g_kept_mutex);
  // Another thread may have replaced or dropped the entry during the read, so the bytes are
  // attached only if it is still the same row and stamp. The caller gets its file either way.
  if (g_kept && g_kept->row == row && g_kept->stamp == *stamp) g_kept->file = file;
  return file;
}

void keep_file(SyncFileCache::Key key, std::int64_t size, const std::optional<Blob>& stamp, std::int64_t row,
               SyncFileCache::File file) {
  // Without a stamp or a file the call changes nothing, and the file kept earlier stays. Otherwise
  // the new one replaces it, since a single file is kept.
  if (!stamp || !file) return;
  std::lock_guard lock(g_kept_mutex);
  g_kept = KeptFile{std::move(key), size, *stamp, row, std::move(file)};
}

bool payload_is_light(const protocol::Payload& payload) { return data_is_empty(payload); }

void release_kept_file_unless_used(const SyncFileCache& cache) {
  if (cache.used_kept) return;
  std::lock_guard lock(g_kept_mutex);
  // Drops the whole entry, so the file's next use finds nothing kept, whereas `release_kept_bytes`
  // leaves the key, stamp and row in place.
  g_kept.reset();
}

void release_kept_bytes() {
  std::lock_guard lock(g_kept_mutex);
  // Only this reference goes: a thread that already took the file can finish with it, and
  // `kept_file` can read the bytes again by the row.
  if (g_kept) g_kept->file.reset();
}

Result<std::optional<Blob>> inflate_sync_payload(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                                 std::string_view entity_id, const protocol::Payload& payload) {
  auto slice = TRY(payload_bytes(cache, conn, project_id, entity_id, payload));
  if (!slice) return std::optional<Blob>();
  auto bytes = slice->bytes();
  // Copies just the slice into a Blob of its own, which does not depend on the cache's lifetime.
  return std::optional<Blob>(Blob(bytes.begin(), bytes.end()));
}

Result<bool> restore_payload_data(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                  std::string_view entity_id, protocol::Payload& payload) {
  // False leaves the payload untouched, either because it has no `data` text or because its bytes
  // are not here; only true means the `data` is filled.
  std::string* data = data_text(payload);
  if (!data) return false;
  auto slice = TRY(payload_bytes(cache, conn, project_id, entity_id, payload));
  if (!slice) return false;
  *data = base64_encode(slice->bytes());
  return true;
}

Result<std::optional<std::size_t>> restored_data_size(SyncFileCache& cache, Connection& conn,
                                                      std::string_view project_id, std::string_view entity_id,
                                                      const protocol::Payload& payload) {
  if (!data_text(const_cast<protocol::Payload&>(payload))) return std::optional<std::size_t>();
  auto slice = TRY(payload_bytes(cache, conn, project_id, entity_id, payload));
  if (!slice) return std::optional<std::size_t>();
  // The length of padded Base64, worked out without encoding: each started group of three bytes
  // gives four characters. For 10 bytes, (10 + 2) / 3 is 4, so 16 characters; for 9 bytes, 11 / 3
  // is 3, so 12.
  return std::optional<std::size_t>((slice->length + 2) / 3 * 4);
}

namespace {
// A control character: JSON writes it escaped, as no Base64 text is; and a member of a record is written
// `"name":` only where it is one (a string's quotes are escaped).
constexpr std::string_view kDataMark = "\x01";
constexpr std::string_view kWrittenMark = "\"data\":\"\\u0001\"";
}  // namespace

bool mark_payload_data(protocol::Payload& payload) {
  std::string* data = data_text(payload);
  // Only an empty `data` is marked, so bytes still in the payload are never overwritten. The
  // marked payload is then written as JSON, and `splice_payload_data` swaps the mark for the real
  // text.
  if (!data || !data->empty()) return false;
  *data = kDataMark;
  return true;
}

std::optional<std::string> splice_payload_data(std::string_view marked_text, const protocol::Payload& payload) {
  // Put in as it stands: the Base64 `restore_payload_data` wrote, which JSON writes unescaped.
  const std::string* data = data_text(const_cast<protocol::Payload&>(payload));
  if (!data) return std::nullopt;
  const std::size_t at = marked_text.find(kWrittenMark);
  // The mark must appear exactly once. With none or several the place is not certain, and the
  // answer is none rather than a text filled in at the wrong spot.
  if (at == std::string_view::npos || marked_text.find(kWrittenMark, at + 1) != std::string_view::npos)
    return std::nullopt;
  // The written mark is 15 characters long; taking off 7, the six of the escape and the closing
  // quote, leaves 8, the length of `"data":"`. The value therefore starts at `at` + 8.
  const std::size_t value = at + kWrittenMark.size() - 7;  // the mark's escape, between its quotes
  std::string out;
  // The exact final length: the six characters of the escape go and the data comes in. A marked
  // text of 100 characters with 16 of data gives 110.
  out.reserve(marked_text.size() - 6 + data->size());
  out.append(marked_text.substr(0, value));
  out.append(*data);
  out.append(marked_text.substr(value + 6));
  return out;
}

Result<bool> lighten_payload(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                             std::string_view entity_id, protocol::Payload& payload) {
  std::string* data = data_text(payload);
  if (!data) return false;
  auto slice = TRY(payload_bytes(cache, conn, project_id, entity_id, payload));
  // The text is emptied only when it decodes to exactly the local bytes, so what is removed can be
  // rebuilt from them.
  if (!slice || !decodes_to(*data, slice->bytes())) return false;
  data->clear();
  return true;
}

Result<std::string> lighten_receipt(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                    std::string_view entity_id, std::string_view receipt_json) {
  auto receipt = protocol::receipt_from_json(receipt_json);
  if (!receipt) return fail(invalid_sync());
  // A receipt without a state has nothing to empty, but its text is still parsed and written back,
  // and may come out different from the one read.
  if (receipt->state && !data_is_empty(receipt->state->payload)) {
    TRY(lighten_payload(cache, conn, project_id, entity_id, receipt->state->payload));
  }
  return protocol::receipt_to_json(*receipt);
}

namespace {

// Whether the markers' table and its triggers are in place. Reads only.
Result<bool> markers_in_place(Connection& conn) {
  // Five is the table plus the four triggers named here; a trigger added to
  // `create_marker_triggers` must be added to both the list and the count.
  return TRY(conn.query_row<bool>(
      "SELECT (SELECT count(*) FROM sqlite_master WHERE (type='table' AND name='sync_light') OR (type='trigger' AND "
      "name IN('sync_light_base_insert','sync_light_base_update','sync_light_receipt_insert',"
      "'sync_light_outbox_update')))=5"));
}

// Whether a stored receipt text is already what the lightening leaves: no bytes in its state, and written
// back the same.
bool receipt_is_light(std::string_view text) {
  auto receipt = protocol::receipt_from_json(text);
  return receipt && (!receipt->state || data_is_empty(receipt->state->payload)) &&
         protocol::receipt_to_json(*receipt) == text;
}

bool state_is_light(std::string_view text) {
  // The round trip must give the same text, since a run would otherwise still rewrite this base.
  auto state = protocol::state_from_json(text);
  return state && data_is_empty(state->payload) && protocol::state_to_json(*state) == text;
}

}  // namespace

Status mark_stored_light(SyncFileCache& cache, Connection& conn, std::string_view operation_id) {
  // Looked up once per cache and remembered. Until a run has set the markers up, nothing is marked
  // here, and the rows are left to that run.
  if (!cache.markers_ready) {
    cache.markers_ready =
        TRY(markers_in_place(conn)) &&
        TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sync_light WHERE key='guards-v2')"));
  }
  if (!*cache.markers_ready) return {};
  auto row = TRY((conn.query_optional<std::string, std::optional<std::string>, std::optional<std::string>,
                                      std::string, std::string>(
      "SELECT o.request_json,o.receipt_json," QV_OUTBOX_BASE("o") ",o.status,o.kind FROM sync_outbox o WHERE "
      "o.operation_id=?1",
      operation_id)));
  if (!row) return {};
  const auto& [request_json, receipt_json, base_json, status, kind] = *row;
  const ReplicatedKind* lightened = replicated_kind(std::string_view(kind));
  // Marks only the plain case: accepted, of a lightened kind and with no base stored. Anything
  // else is left to the run, which can rewrite it. The operation must already carry its final
  // status and receipt, as a later change to either removes the marker.
  if (outbox_status(status) != OutboxStatus::kAccepted || !lightened || lightened->lightening.when == Lightened::kNo || base_json) return {};
  auto operation = protocol::operation_from_json(request_json);
  // An empty `data` is not enough: the text must also be written back identically, as the run
  // would leave it.
  if (!operation || !data_is_empty(operation->payload) || protocol::operation_to_json(*operation) != request_json)
    return {};
  if (receipt_json && !receipt_is_light(*receipt_json)) return {};
  for (const std::string& text : TRY(conn.query_all<std::string>(
           "SELECT receipt_json FROM sync_receipt_history WHERE operation_id=?1", operation_id))) {
    // One receipt of the history that still has bytes to lose is enough to leave the whole
    // operation unmarked.
    if (!receipt_is_light(text)) return {};
  }
  TRY(conn.execute("INSERT OR IGNORE INTO sync_light VALUES('op:'||?1)", operation_id));
  const std::string entity_id = operation->entity_id.to_string();
  // The entity's base has its own marker, set only if its stored text is light; otherwise the
  // operation stays marked and the run takes the base.
  auto base = TRY(conn.query_optional<std::string>("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                   kind, entity_id));
  if (base && state_is_light(*base))
    TRY(conn.execute("INSERT OR IGNORE INTO sync_light VALUES('base:'||?1||':'||?2)", kind, entity_id));
  return {};
}

// Works in two stages: a check that only reads, then one transaction that tidies, rewrites and
// marks. Only accepted or superseded operations are taken; an open one keeps its texts as queued.
// Answers the bytes saved, tidying included.
Result<std::int64_t> lighten_sync_payloads(Connection& conn, KeptBytes kept) {
  // The run ends a sync cycle: the bytes of a file kept for the cycle's pushes are let go whatever it finds,
  // unless the cycle stopped with more of the push to do (the next push list lets them go if it does not
  // use them).
  struct LetGo {
    bool keep;
    // A destructor, so that the bytes are let go on every way out, the early returns and the
    // failures of TRY included.
    ~LetGo() {
      if (!keep) release_kept_bytes();
    }
  } let_go{kept == KeptBytes::kKeepForNextCycle};
  // With the markers in place, no received chunk waiting to be collected and no row to lighten, the run has
  // nothing to do and takes no write lock.
  if (TRY(markers_in_place(conn))) {
    const std::string kinds = light_kinds();
    bool waiting = false;
    for (const ReplicatedKind& row : replicated_kinds())
      if (row.lightening.tidy_due && !waiting) waiting = TRY(row.lightening.tidy_due(conn));
    // Asked only when no kind has tidying due. A missing `guards-v2` key also counts as work,
    // because the existing markers cannot be relied on before it is set.
    if (!waiting) waiting = TRY(conn.query_row<bool>(
        "SELECT NOT EXISTS(SELECT 1 FROM sync_light WHERE key='guards-v2') OR "
        "EXISTS(SELECT 1 FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND o.kind IN " + kinds +
        " AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id)) OR EXISTS(SELECT 1 FROM "
        "sync_bases b WHERE b.kind IN " + kinds +
        " AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id))"));
    if (!waiting) return 0;
  }
  TRY(conn.execute_batch("CREATE TABLE IF NOT EXISTS sync_light(key TEXT PRIMARY KEY);"));
  auto tx = TRY(conn.transaction());
  TRY(create_marker_triggers(conn));
  if (TRY(conn.execute("INSERT OR IGNORE INTO sync_light VALUES('guards-v2')")) == 1) {
    // Markers set before the triggers existed may be stale: every row is looked at again.
    TRY(conn.execute("DELETE FROM sync_light WHERE key <> 'guards-v2'"));
  }
  std::int64_t total = 0;
  for (const ReplicatedKind& row : replicated_kinds())
    if (row.lightening.tidy) total += TRY(row.lightening.tidy(conn));

  const std::string kinds = light_kinds();
  // Asked again inside the transaction: the first check may have been skipped or have found only
  // tidying, and clearing old markers puts rows back on the list.
  const bool work = TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND o.kind IN " + kinds +
      " AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id)) OR EXISTS(SELECT 1 FROM "
      "sync_bases b WHERE b.kind IN " + kinds +
      " AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id))"));
  if (!work) {
    // Still commits, to keep the triggers, the `guards-v2` key and the tidying done above.
    TRY(tx.commit());
    return total;
  }

  // These triggers would abort the updates below. They are dropped and created again within the
  // one transaction, so no other connection sees the tables without them; every path that commits
  // after this point has to recreate them.
  TRY(conn.execute_batch("DROP TRIGGER IF EXISTS sync_operation_immutable; DROP TRIGGER IF EXISTS "
                         "sync_operation_base_immutable; DROP TRIGGER IF EXISTS sync_receipt_no_update;"));
  // One cache for the whole run, so that an operation, its receipts and a base carrying the same
  // file can share what was read.
  SyncFileCache cache;
  // The ids are gathered first because the loop changes both tables this query reads.
  auto operations = TRY(conn.query_all<std::string>(
      "SELECT o.operation_id FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND o.kind IN " + kinds +
      " AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id) ORDER BY o.sequence"));
  for (const std::string& operation_id : operations) {
    if (auto saved = TRY(lighten_operation(cache, conn, operation_id))) total += *saved;
  }
  auto bases = TRY((conn.query_all<std::string, std::string>(
      "SELECT b.kind,b.entity_id FROM sync_bases b WHERE b.kind IN " + kinds +
      " AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id)")));
  for (const auto& [kind, entity_id] : bases) {
    // No value means the base's bytes are not here: it adds nothing and stays without a marker for
    // a later run.
    if (auto saved = TRY(lighten_base(cache, conn, kind, entity_id))) total += *saved;
  }
  TRY(conn.execute_batch(
      "CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,entity_id,project_id,kind,request_json,"
      "base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync operation'); END;"
      "CREATE TRIGGER sync_operation_base_immutable BEFORE UPDATE ON sync_outbox_bases BEGIN SELECT "
      "RAISE(ABORT,'Immutable sync operation'); END;"
      "CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history BEGIN SELECT "
      "RAISE(ABORT,'Immutable receipt history'); END;"));
  // The texts, their markers and the restored triggers take effect together; a failure before this
  // line leaves none of them committed.
  TRY(tx.commit());

  // Logged only after the commit, and only when bytes were saved; the level is tested before the
  // text is built.
  if (total > 0 && log::get(kSyncLightLogTarget)->should_log(spdlog::level::info)) {
    log::event(kSyncLightLogTarget, "{\"bytes\":" + std::to_string(total) + ",\"event\":\"sync_lightened\"}");
  }
  return total;
}

}  // namespace qv::database
