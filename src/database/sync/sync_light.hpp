#pragma once
// Lightening of the stored replication history. Outbox rows, receipts and accepted bases are kept for
// good, and the kinds whose rows say they are lightened (a chunk of a file, a VT-book photo) carry the file
// bytes inline as Base64 in their `data`. Once the very same bytes are kept here (the row's `lightening.bytes`
// finds them), the stored `data` is emptied; before such a payload is pushed again, `inflate_sync_payload`
// gives its bytes back. Every other field keeps its value.
//
// The run (`lighten_sync_payloads`) is one transaction. It lifts the immutability triggers of the
// outbox and of the receipt history only inside that transaction, and restores them before the commit,
// so a failure rolls the triggers back with everything else. Markers in `sync_light` make each row cost
// work once until it changes again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "protocol/payload.hpp"

namespace qv::database {

inline constexpr std::string_view kSyncLightLogTarget = "quentrovia_studio_lib::sync_light";
inline constexpr std::string_view kInvalidSyncMessage = "Synchronisation invalide.";
// The file cache is emptied before a new file is loaded once it holds more than this.
inline constexpr std::size_t kSyncFileCacheBytes = 67'108'863;

// What the lightening does with the bytes of the file kept for a cycle's pushes: let them go (read again, not
// hashed again, by the next run), or keep them for the next cycle when the push of that file goes on there.
enum class KeptBytes { kLetGo, kKeepForNextCycle };

// Lightening of the stored sync history; answers the number of bytes removed (rewriting may also add a few).
Result<std::int64_t> lighten_sync_payloads(Connection& conn, KeptBytes kept = KeptBytes::kLetGo);

// Files of `geo_sources` read during one run (or one push list), keyed by project, hash and kind; a
// file found absent is remembered as absent. Spares reading a file once per chunk.
class SyncFileCache {
 public:
  using Key = std::tuple<std::string, std::string, std::string>;
  using File = std::shared_ptr<const Blob>;  // null: absent

  // The cached entry, or none when the key was never looked up.
  std::optional<File> find(const Key& key) const;
  // Stores a looked-up file (or its absence), emptying the cache first when it holds too much.
  void store(Key key, File file);
  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return files_.size(); }

  // The stamp of the stored files this run reads under (read once; none when it cannot be read), and whether
  // the file kept from an earlier run served this one.
  std::optional<Blob> stamp;
  bool stamp_read = false;
  bool used_kept = false;
  // Whether the lightening's markers are in place (`mark_stored_light`), once looked up.
  std::optional<bool> markers_ready;

 private:
  std::map<Key, File> files_;
  std::size_t bytes_ = 0;
};

// A part of a file without a copy of it: what a lightened kind's row finds here of a payload's bytes.
struct FileSlice {
  SyncFileCache::File file;
  std::size_t offset = 0;
  std::size_t length = 0;
  std::span<const std::uint8_t> bytes() const { return {file->data() + offset, length}; }
};

// The file kept from one run to the next (below), when it is the one asked for (key and length) and no stored
// file changed since it was checked (`stamp`, which the kind reads once per run; none: nothing is kept); its
// bytes read again by `reload` from its row once they were let go. Null otherwise.
Result<SyncFileCache::File> kept_file(const SyncFileCache::Key& key, std::int64_t size,
                                      const std::optional<Blob>& stamp,
                                      const std::function<Result<std::optional<Blob>>(std::int64_t row)>& reload);
// Keeps a file a run read and found whole, with its row (nothing without a stamp).
void keep_file(SyncFileCache::Key key, std::int64_t size, const std::optional<Blob>& stamp, std::int64_t row,
               SyncFileCache::File file);

// Marks an accepted operation of a lightened kind, and its base, as the lightening marks them when their stored
// texts are already what it would leave (a file chunk's receipt stored light at once): the run that ends the
// cycle then has nothing to look at again. Marks nothing otherwise, nor before the markers are in place.
// `cache` keeps, for the run, whether the markers are in place.
Status mark_stored_light(SyncFileCache& cache, Connection& conn, std::string_view operation_id);

// The last file a run read and found whole is kept for the next runs while the stored files do not change
// (their stamp, auxiliary/geo_source_stamp.sql), so that the push of a large file reads and hashes it once
// rather than at each of its batches. A push list that did not need it lets it go.
void release_kept_file_unless_used(const SyncFileCache& cache);
// Lets the kept file's bytes go, keeping what was checked of it: the next run reads it again, without hashing
// it again (the lightening ends each sync cycle with it).
void release_kept_bytes();

// The bytes that the payload's `data` should carry, read from the local file tables, or none (another
// kind, no such file, a file whose bytes no longer match its hash, a chunk past the end of the file).
// `project_id` and `entity_id` are the lowercase hyphenated ids of the operation or state.
Result<std::optional<Blob>> inflate_sync_payload(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                                 std::string_view entity_id, const protocol::Payload& payload);

// For the push list: puts the Base64 of the local bytes into a light payload's `data`. False when the
// bytes cannot be found (the operation is then held back from the push); the stored row is untouched.
Result<bool> restore_payload_data(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                  std::string_view entity_id, protocol::Payload& payload);

// The length of the Base64 that `restore_payload_data` would put into the payload's `data`, without writing it;
// none when it would answer false. The push list measures a batch with it before it writes any file bytes.
Result<std::optional<std::size_t>> restored_data_size(SyncFileCache& cache, Connection& conn,
                                                      std::string_view project_id, std::string_view entity_id,
                                                      const protocol::Payload& payload);

// For the push list, which writes a light file operation's text once and puts its Base64 in afterwards:
// `mark_payload_data` sets a light file payload's `data` to a mark no Base64 holds (false for any other
// payload); `splice_payload_data` answers the text written with the mark, with the payload's `data` (restored
// since by `restore_payload_data`, Base64, which JSON writes as it stands) in its place: the bytes the operation
// written whole gives. None when the mark is not met exactly once.
bool mark_payload_data(protocol::Payload& payload);
std::optional<std::string> splice_payload_data(std::string_view marked_text, const protocol::Payload& payload);

// Empties `data` when it decodes to exactly the local bytes; true when it did.
Result<bool> lighten_payload(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                             std::string_view entity_id, protocol::Payload& payload);

// A receipt text rewritten with the payload of its state lightened when possible; Validation
// kInvalidSyncMessage when it does not read.
Result<std::string> lighten_receipt(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                    std::string_view entity_id, std::string_view receipt_json);

// Whether the payload's `data` is the empty text (a light payload of a lightened kind).
bool payload_is_light(const protocol::Payload& payload);


}  // namespace qv::database
