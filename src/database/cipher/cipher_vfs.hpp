#pragma once
// Encrypted SQLite databases in the SQLCipher 4 file format, on the system's SQLite: a VFS that
// encrypts every page of a keyed database, of its rollback journal and of its WAL, and answers
// SQLCipher's pragmas through SQLITE_FCNTL_PRAGMA:
//   PRAGMA key = '<key text>'           (also "PRAGMA schema.key"; answers "ok")
//   PRAGMA cipher_version               (one text row)
//   PRAGMA cipher_memory_security[=ON]  (once on, freed SQLite memory is wiped for the process' life)
// Every connection of the process also gets `ATTACH … KEY <key text>` (an ATTACH without KEY takes
// the main database's key; KEY '' attaches a plain file) and the SQL function
// `sqlcipher_export(target [, source])`, which copies schema and rows of `source` (default "main")
// into the attached `target`. ATTACH … KEY reads the statement through the connection's
// sqlite3_trace_v2 hook: a connection must not install a trace callback of its own.
// Temporary files of any connection opened on this VFS are encrypted with a key of their own.

#include <string_view>

struct sqlite3;

namespace qv::database::cipher {

inline constexpr const char* kVfsName = "qv-cipher";
inline constexpr std::string_view kCipherVersion = "4.6.1 community";

// Registers the VFS (not as the default) and the per-connection hooks; idempotent and thread-safe.
// Answers the VFS name to open files with.
const char* ensure_registered();

// Gives a connection opened before the registration the hooks every later connection gets.
void install_connection_hooks(sqlite3* db);

// True when the file behind `schema` of the connection is keyed through this VFS.
bool is_keyed(sqlite3* db, const char* schema);

// A new (empty) keyed file must have its 80 reserved bytes set before its first page is written;
// every statement start does this, and so can a caller that writes without one.
void apply_pending_reserve(sqlite3* db);

// True once "PRAGMA cipher_memory_security = ON" ran in this process.
bool memory_security_enabled();
// The same as that pragma, for code that holds key material before any database is keyed.
// Turns it on for the process; false (and nothing changed) when SQLite does not allocate through the wiping
// allocator, which must then refuse whatever asked for it.
bool enable_memory_security();

}  // namespace qv::database::cipher
