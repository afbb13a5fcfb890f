#pragma once
// The three ways a database connection is opened (a plain file, ":memory:", a keyed profile file in
// the SQLCipher 4 format), the fingerprint that proves two databases hold the same schema and rows,
// and the verified encrypted copy of a database (`sealed_export`).

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "database/sql/connection.hpp"
#include "database/cipher/profile_key.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// The refusal of every keyed open and export while key material cannot be held in locked memory.
inline constexpr std::string_view kProtectedMemoryMessage =
    "Windows ne peut pas réserver la mémoire protégée du stockage chiffré. Fermez des applications puis relancez "
    "Quentrovia.";

// The page cache of a keyed connection once it is open, in KiB (SQLite's own default is 2 MiB).
inline constexpr std::int64_t kProfileCacheKib = 32 * 1024;

// Why the process cannot hold protected memory: the system error number.
struct ProtectedMemoryFailure {
  int error_code = 0;
};

// Once per process (later calls answer the stored result): raises the locked-memory limit
// (RLIMIT_MEMLOCK) to 64 MiB, or as far as the hard limit allows, then checks that a page can be
// locked.
std::expected<void, ProtectedMemoryFailure> ensure_protected_memory();

// ":memory:" (the default VFS) or a file through `check_database_path` (created when missing), with
// history_pack and history_unpack registered. Files go through the cipher VFS, plain until keyed.
DbResult<Connection> open_plain_connection(const std::filesystem::path& path);

// The plain open keyed with the record's 32-byte key, checked by a first read and an integrity
// check. Any failure after the plain open is the encrypted-storage error, the connection closed.
// ":memory:" has nothing to encrypt: its keyed open turns the wiping of freed memory on and keeps
// temporary data in memory.
Result<Connection> open_keyed_connection(const ProfileKey& key, const std::filesystem::path& path);

using Fingerprint = std::array<std::uint8_t, 32>;

// SHA-256 over the schema rows and, for every table, the sorted digests of its rows.
Result<Fingerprint> database_fingerprint(Connection& conn);

// Copies the connection's main database into an encrypted file at `destination` with the key, and
// accepts the copy only when it opens keyed, checks "ok" and has the source's fingerprint.
Status sealed_export(Connection& conn, const ProfileKey& key, const std::filesystem::path& destination);

}  // namespace qv::database
