/*
 * Finds the stored bytes a lightened chunk or photo stands for, and answers an empty optional, not
 * an error, when the payload is of another kind or the bytes can't be vouched for. A chunk's file
 * is looked for first in the run's cache, then in what an earlier run kept under the same stamp,
 * and last in `geo_sources`, where it is hashed before use. Photos skip the cache and are read and
 * hashed at each call.
 */
#include "database/sync/kinds/file_bytes.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "database/sync/kinds/received_chunks.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"

namespace qv::database {
namespace {

using json::Content;

// The flag is set before the query, so a stamp that is absent or fails to read is not asked for
// again with this cache.
const std::optional<Blob>& stamp_of(SyncFileCache& cache, Connection& conn) {
  if (!cache.stamp_read) {
    cache.stamp_read = true;
    // Without a stamp nothing is kept: every run reads and checks its files itself.
    if (auto stamp = conn.query_row<Blob>("SELECT token FROM geo_source_stamp WHERE id=1")) cache.stamp = std::move(*stamp);
  }
  return cache.stamp;
}

}  // namespace

Result<std::optional<FileSlice>> geo_source_bytes(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                                  std::string_view, const protocol::Payload& payload) {
  const auto* record = payload.get_if<protocol::GeoSource>();
  if (!record) return std::optional<FileSlice>();
  auto chunk = geo_source_chunk_fields(*record);
  if (!chunk || chunk->size < 0 || chunk->index < 0) return std::optional<FileSlice>();
  SyncFileCache::Key key{std::string(project_id), chunk->hash, chunk->kind};
  SyncFileCache::File file;
  const auto reload = [&](std::int64_t row) -> Result<std::optional<Blob>> {
    return TRY(conn.query_optional<Blob>("SELECT bytes FROM geo_sources WHERE rowid=?1", row));
  };
  // A hit may hold a null file: an earlier chunk found no usable bytes, and this one then ends at
  // the null test below.
  if (auto cached = cache.find(key)) {
    file = *cached;
  } else if (auto kept = TRY(kept_file(key, chunk->size, stamp_of(cache, conn), reload))) {
    // Checked by an earlier run, and no stored file changed since.
    file = std::move(kept);
    cache.used_kept = true;
    cache.store(std::move(key), file);
  } else {
    auto row = TRY((conn.query_optional<std::int64_t, Blob>(
        "SELECT rowid,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 AND length(bytes)=?4 "
        "LIMIT 1",
        project_id, chunk->hash, chunk->kind, chunk->size)));
    // A stored file counts only while its bytes still hash to the chunk's hash.
    if (row && sha256_hex(std::get<1>(*row)) == chunk->hash) {
      file = std::make_shared<const Blob>(std::move(std::get<1>(*row)));
      // Must come before the store below, which moves the key away.
      keep_file(key, chunk->size, stamp_of(cache, conn), std::get<0>(*row), file);
      cache.used_kept = true;
    }
    // Stored even when null, so that the other chunks of a missing or altered file don't read and
    // hash it again.
    cache.store(std::move(key), file);
  }
  if (!file) return std::optional<FileSlice>();
  // Dividing first keeps a huge index from overflowing the multiplication below.
  if (chunk->index > static_cast<std::int64_t>(file->size()) / kChunkBytes) return std::optional<FileSlice>();
  const std::size_t start = static_cast<std::size_t>(chunk->index * kChunkBytes);
  // Catches the index just past a file of whole chunks: with exactly two chunks, index 2 passes
  // the division test but starts at the end. An empty file has no slice at all, even for index 0.
  if (start >= file->size()) return std::optional<FileSlice>();
  const std::size_t length = std::min(file->size() - start, static_cast<std::size_t>(kChunkBytes));
  return std::optional<FileSlice>(FileSlice{std::move(file), start, length});
}

Result<std::optional<FileSlice>> photo_bytes(SyncFileCache&, Connection& conn, std::string_view project_id,
                                             std::string_view entity_id, const protocol::Payload& payload) {
  const auto* record = payload.get_if<protocol::CahierVtPhoto>();
  if (!record) return std::optional<FileSlice>();
  const Content* sha = json::find_member(record->content, "sha256");
  if (!sha || sha->type != Content::Type::kString) return std::optional<FileSlice>();
  auto row = TRY(conn.query_optional<Blob>(
      "SELECT bytes FROM cahier_vt_photos WHERE id=?1 AND project_id=?2 AND sha256=?3", entity_id, project_id,
      sha->string));
  // The query matched only the recorded hash; this checks the bytes themselves.
  if (!row || sha256_hex(*row) != sha->string) return std::optional<FileSlice>();
  auto file = std::make_shared<const Blob>(std::move(*row));
  // Taken before `file` is moved into the slice.
  const std::size_t length = file->size();
  return std::optional<FileSlice>(FileSlice{std::move(file), 0, length});
}

// Matches the recorded hash and the length without hashing the bytes; a caller that relies on the
// content compares the digest itself.
Result<std::optional<Blob>> find_geo_source_file(Connection& conn, std::string_view project_id,
                                                 std::string_view sha256, std::int64_t length) {
  return TRY(conn.query_optional<Blob>(
      "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND length(bytes)=?3 LIMIT 1", project_id,
      sha256, length));
}

}  // namespace qv::database
