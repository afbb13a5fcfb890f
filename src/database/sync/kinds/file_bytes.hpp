#pragma once
// Where the lightened file kinds keep their bytes here, for the lightening of the stored replication history
// (database/sync/sync_light.hpp), through their rows: a file chunk is its slice of the project's stored file of
// the same hash, kind and length, a VT-book photo its stored bytes, each checked against its hash. The last
// file found whole is kept for the next runs while the stored files do not change (their stamp,
// auxiliary/geo_source_stamp.sql).

#include <cstdint>
#include <optional>
#include <string_view>

#include "database/sql/connection.hpp"
#include "database/sync/sync_light.hpp"
#include "domain/app_error.hpp"
#include "protocol/payload.hpp"

namespace qv::database {

// The bytes of a `geo_source` chunk (none: no such file, a file whose bytes no longer match its hash, a chunk
// past the end of the file).
Result<std::optional<FileSlice>> geo_source_bytes(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                                  std::string_view entity_id, const protocol::Payload& payload);

// The bytes of a VT-book photo: its stored row of that id, project and hash, whose bytes hash to it.
Result<std::optional<FileSlice>> photo_bytes(SyncFileCache& cache, Connection& conn, std::string_view project_id,
                                             std::string_view entity_id, const protocol::Payload& payload);

// A local file by project, hash and exact length (a document's file is checked with it).
Result<std::optional<Blob>> find_geo_source_file(Connection& conn, std::string_view project_id,
                                                 std::string_view sha256, std::int64_t length);

}  // namespace qv::database
