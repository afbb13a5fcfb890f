#pragma once
// Received file chunks. A replicated file (plan source, management document) arrives as `geo_source`
// entities, one per chunk of at most 262,144 bytes, kept in `geo_source_chunks` until the whole file is
// written to `geo_sources`. This module ties a received chunk to a verified local file, and removes the
// chunk rows of a file once every one of them is proven to be a copy of part of the stored file.
// Nothing is deleted on doubt: an unreadable or foreign chunk row keeps every row of its file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/payload.hpp"

namespace qv::database {

inline constexpr std::string_view kReceivedChunksLogTarget = "quentrovia_studio_lib::received_chunks";
inline constexpr std::string_view kReceivedChunkMismatchMessage = "Morceau reçu différent du fichier local vérifié.";

// Chunk geometry: chunk `index` holds the file bytes from index × kChunkBytes up to the smaller of the
// file size and (index + 1) × kChunkBytes.
inline constexpr std::int64_t kChunkBytes = 262'144;
inline constexpr std::int64_t kMaxReplicatedFileBytes = 104'857'600;
// The Base64 text of a full chunk, with room for padding.
inline constexpr std::size_t kMaxChunkDataBytes = 349'529;

// The fields of a `geo_source` record that the storage layer relies on, in the signed sizes its rows keep.
struct GeoSourceChunk {
  json::Uuid source_id;  // the file
  std::string name;
  std::string hash;  // SHA-256 of the whole file, lowercase hexadecimal
  std::string kind;  // "pdf", "png", "jpg", "jpeg", "xlsx" or "md"
  std::int64_t size = 0;
  std::int64_t index = 0;
  std::string data;  // standard Base64 of the chunk's bytes; empty once lightened
};

// The fields of the record, or none when its size or index is beyond a signed 64-bit row value.
std::optional<GeoSourceChunk> geo_source_chunk_fields(const protocol::GeoSource& record);

// Number of chunks of a file of `size` bytes, and the byte range [start, end) of chunk `index`.
constexpr std::int64_t chunk_count(std::int64_t size) { return (size + kChunkBytes - 1) / kChunkBytes; }

// The chunk's own consistency: size, index, name, kind, hash, and data decoding to the chunk's length.
bool validate_geo_source_chunk(const GeoSourceChunk& chunk);

// A `geo_sources` row whose bytes hash to its stored `sha256`.
struct VerifiedSource {
  std::string name;
  std::string sha256;
  std::string kind;
  Blob bytes;
};

// The verified source, or none when there is no row or its bytes no longer match its hash.
// Bytes stored as anything but a BLOB are a Storage failure.
Result<std::optional<VerifiedSource>> read_geo_source(Connection& conn, std::string_view project_id,
                                                      std::string_view source_id);

// Whether a valid chunk describes the source (name, hash, kind, size) and carries its bytes at its place.
bool chunk_matches_source(const VerifiedSource& source, const GeoSourceChunk& chunk);

// Before a received file is written: false when no verified file of the chunk's source exists yet,
// true when the chunk matches it, Validation kReceivedChunkMismatchMessage when it contradicts it.
Result<bool> check_received_chunk(Connection& conn, std::string_view project_id, const GeoSourceChunk& chunk);

// After a file is written: removes all its chunk rows when every one is proven against the verified
// file; answers the bytes of payload text removed (0 when anything is in doubt).
Result<std::int64_t> assemble_received_geo_source(Connection& conn, std::string_view project_id,
                                                  std::string_view source_id);

// Whether some source has both chunk rows and a stored file (the sweep below has work). Reads only.
Result<bool> received_chunks_waiting(Connection& conn);

// The sweep over every source that has both chunk rows and a stored file; logs what it removed.
Result<std::int64_t> collect_received_chunks(Connection& conn);

}  // namespace qv::database
