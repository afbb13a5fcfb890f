#pragma once
// Packed history blobs "QVSHIST1": a self-checking header (magic, method, length, SHA-256) and the
// bytes stored as they are or zlib-compressed. Exposed to SQL as history_pack(x) and history_unpack(x)
// so that views and INSTEAD OF triggers hide the packing from the rest of the program.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

struct sqlite3;

namespace qv::database {

// The single text of every packing failure (also the SQL error text of the two functions).
inline constexpr std::string_view kHistoryInvalidMessage =
    "Historique compressé invalide : données conservées, lecture interrompue.";

inline constexpr std::size_t kHistoryHeaderSize = 49;
inline constexpr std::uint64_t kHistoryMaxLength = 268'435'456;  // 256 MiB

// Packs bytes (zlib level 1 when that is strictly shorter, else stored), verified by unpacking.
// Failures are Storage with kHistoryInvalidMessage.
Result<Blob> history_pack(std::span<const std::uint8_t> input);
// Restores the bytes of a packed blob; any damage fails, never yielding partial data.
Result<Blob> history_unpack(std::span<const std::uint8_t> blob);

// Registers history_pack and history_unpack (one argument, deterministic, innocuous) on a connection.
DbStatus register_history_functions(sqlite3* db);
inline DbStatus register_history_functions(Connection& conn) { return register_history_functions(conn.handle()); }

}  // namespace qv::database
