/*
 * Compares received `geo_source` chunks with the file stored locally and deletes their rows once
 * the file is shown to contain them. A record is first narrowed to signed sizes, then validated on
 * its own, then compared byte for byte with a source whose hash has just been recomputed. The same
 * comparison serves a single incoming chunk and the stored rows of a file, which are deleted
 * together or not at all. The sweep repeats this for each source having both chunk rows and a
 * file. State lives in `geo_sources` and `geo_source_chunks`, with nothing kept in memory between
 * calls.
 */
#include "database/sync/kinds/received_chunks.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "domain/log.hpp"

namespace qv::database {
namespace {

// Digests are compared as text, so upper-case digits are refused rather than folded.
bool is_lower_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The expected byte length of a valid chunk.
std::int64_t chunk_length(std::int64_t size, std::int64_t index) {
  // Needs an index already checked against chunk_count, or the result could be zero or negative.
  // For 600,000 bytes there are three chunks: indexes 0 and 1 hold 262,144 bytes each and index 2
  // holds 600,000 - 524,288 = 75,712.
  return std::min(size - index * kChunkBytes, kChunkBytes);
}

}  // namespace

std::optional<GeoSourceChunk> geo_source_chunk_fields(const protocol::GeoSource& record) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  // Tested before the casts below, which would otherwise turn a huge unsigned value into a
  // negative one.
  if (record.size > kMax || record.index > kMax) return std::nullopt;
  GeoSourceChunk out;
  out.source_id = record.source_id;
  out.name = record.name;
  out.hash = record.hash;
  out.kind = record.kind;
  out.size = static_cast<std::int64_t>(record.size);
  out.index = static_cast<std::int64_t>(record.index);
  out.data = record.data;
  return out;
}

bool validate_geo_source_chunk(const GeoSourceChunk& chunk) {
  // Size comes first because the index bound and the expected length are both computed from it. An
  // empty file has no valid chunk.
  if (chunk.size < 1 || chunk.size > kMaxReplicatedFileBytes) return false;
  // With a size of 262,145, chunk_count gives 2, so index 1 is valid and must carry exactly one
  // byte, while index 2 is refused. The bound also keeps index × kChunkBytes from overflowing.
  if (chunk.index < 0 || chunk.index >= chunk_count(chunk.size)) return false;
  // The explicit length 3 is needed: the literal starts with NUL, and without it the set of
  // forbidden characters would be empty.
  if (chunk.name.size() > 255 || chunk.name.find_first_of(std::string_view("\0/\\", 3)) != std::string::npos) {
    return false;
  }
  static constexpr std::string_view kKinds[] = {"pdf", "png", "jpg", "jpeg", "xlsx", "md"};
  if (std::find(std::begin(kKinds), std::end(kKinds), chunk.kind) == std::end(kKinds)) return false;
  if (!is_lower_hex_digest(chunk.hash)) return false;
  if (chunk.data.size() > kMaxChunkDataBytes) return false;
  auto decoded = base64_decoded_size(chunk.data);
  // The length must be exact, so a chunk other than the last cannot be short.
  if (!decoded || static_cast<std::int64_t>(*decoded) != chunk_length(chunk.size, chunk.index)) return false;
  return base64_decode(chunk.data).has_value();
}

Result<std::optional<VerifiedSource>> read_geo_source(Connection& conn, std::string_view project_id,
                                                      std::string_view source_id) {
  // The bytes are fetched as a Value so that their storage type can be examined; a wrong type is
  // an error, not an absent source.
  auto row = TRY((conn.query_optional<std::string, std::string, std::string, Value>(
      "SELECT name,sha256,kind,bytes FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, source_id)));
  if (!row) return std::optional<VerifiedSource>();
  auto& [name, sha256, kind, bytes] = *row;
  auto* blob = std::get_if<Blob>(&bytes);
  if (!blob) return fail(DbError::own(DbError::Kind::ColumnType, "geo_sources.bytes is not a BLOB").to_app_error());
  // Damaged bytes answer like a missing row, so callers neither compare a chunk with them nor
  // delete chunk rows on their account.
  if (sha256_hex(*blob) != sha256) return std::optional<VerifiedSource>();
  return std::optional<VerifiedSource>(
      VerifiedSource{std::move(name), std::move(sha256), std::move(kind), std::move(*blob)});
}

bool chunk_matches_source(const VerifiedSource& source, const GeoSourceChunk& chunk) {
  // Validation bounds the index; together with the equal size checked below, it keeps the compared
  // range inside source.bytes.
  if (!validate_geo_source_chunk(chunk)) return false;
  if (chunk.name != source.name || chunk.hash != source.sha256 || chunk.kind != source.kind) return false;
  if (chunk.size != static_cast<std::int64_t>(source.bytes.size())) return false;
  auto decoded = base64_decode(chunk.data);
  if (!decoded) return false;
  const std::size_t start = static_cast<std::size_t>(chunk.index * kChunkBytes);
  // The size test must stay first, because std::equal reads as many source bytes as were decoded.
  return decoded->size() == static_cast<std::size_t>(chunk_length(chunk.size, chunk.index)) &&
         std::equal(decoded->begin(), decoded->end(), source.bytes.begin() + static_cast<std::ptrdiff_t>(start));
}

Result<bool> check_received_chunk(Connection& conn, std::string_view project_id, const GeoSourceChunk& chunk) {
  auto source = TRY(read_geo_source(conn, project_id, chunk.source_id.to_string()));
  if (!source) return false;
  if (!chunk_matches_source(*source, chunk)) {
    return fail(AppError::validation(kReceivedChunkMismatchMessage));
  }
  return true;
}

Result<std::int64_t> assemble_received_geo_source(Connection& conn, std::string_view project_id,
                                                  std::string_view source_id) {
  auto source = TRY(read_geo_source(conn, project_id, source_id));
  if (!source) return 0;
  std::int64_t total = 0;
  // Doubt is recorded here instead of being returned as an error: the remaining rows are skipped,
  // the query ends normally and the answer is 0.
  bool proven = true;
  TRY(conn.query("SELECT chunk_index,payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2",
                 project_id, source_id, [&](Row& row) -> Status {
                   if (!proven) return {};
                   auto chunk_index = row.get<std::int64_t>(0);
                   auto payload = row.get<std::string>(1);
                   if (!chunk_index || !payload) {
                     proven = false;
                     return {};
                   }
                   auto read = protocol::read_payload_data(protocol::EntityKind::kGeoSource, std::string_view(*payload));
                   const protocol::GeoSource* record = read ? read->get_if<protocol::GeoSource>() : nullptr;
                   auto chunk = record ? geo_source_chunk_fields(*record) : std::nullopt;
                   // The payload's own source id and index must agree with the columns of its row,
                   // otherwise the row is not proof of the chunk it claims to be.
                   if (!chunk || chunk->source_id.to_string() != source_id || chunk->index != *chunk_index ||
                       !chunk_matches_source(*source, *chunk)) {
                     proven = false;
                     return {};
                   }
                   // Counts stored payload text, Base64 and JSON included, not file bytes.
                   total += static_cast<std::int64_t>(payload->size());
                   return {};
                 }));
  if (!proven) return 0;
  // A zero total means there was no row to delete. The rows need not cover the whole file, since
  // the verified file already holds every byte.
  if (total > 0) {
    TRY(conn.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project_id, source_id));
  }
  return total;
}

// Uses the same condition as the sweep's selection. It can remain true after a sweep, because rows
// in doubt are kept.
Result<bool> received_chunks_waiting(Connection& conn) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM geo_source_chunks c WHERE EXISTS(SELECT 1 FROM geo_sources s WHERE "
      "s.id=c.source_id AND s.project_id=c.project_id))"));
}

Result<std::int64_t> collect_received_chunks(Connection& conn) {
  // The list is read completely before the loop starts deleting from the same table.
  auto sources = TRY((conn.query_all<std::string, std::string>(
      "SELECT DISTINCT c.project_id,c.source_id FROM geo_source_chunks c "
      "WHERE EXISTS(SELECT 1 FROM geo_sources s WHERE s.id=c.source_id AND s.project_id=c.project_id)")));
  std::int64_t total = 0;
  for (const auto& [project_id, source_id] : sources) {
    // A source in doubt adds 0 and the sweep goes on; a database error ends it.
    total += TRY(assemble_received_geo_source(conn, project_id, source_id));
  }
  if (total > 0 && log::get(kReceivedChunksLogTarget)->should_log(spdlog::level::info)) {
    nlohmann::json event = {{"bytes", total}, {"event", "geo_received_chunks_cleaned"}};
    log::event(kReceivedChunksLogTarget, event.dump());
  }
  return total;
}

}  // namespace qv::database
