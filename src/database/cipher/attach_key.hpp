#pragma once
// The key of an `ATTACH … KEY …` statement. SQLite parses the KEY clause but drops its value, so
// the statement is read again, with its parameters expanded, when it starts running; the VFS keys
// the attached file when SQLite opens it, before the schema is read.

#include <memory>

#include "database/cipher/page_codec.hpp"

struct sqlite3_stmt;

namespace qv::database::cipher {

struct PendingAttach {
  bool active = false;
  bool invalid = false;  // a KEY expression that is not a single literal: the ATTACH fails
  const sqlite3_stmt* stmt = nullptr;
  std::shared_ptr<const KeySpec> key;  // none: a plain file
};

// True when the SQL text's first keyword is ATTACH.
bool starts_with_attach(const char* sql);

// True for "VACUUM [schema] INTO file": SQLite writes the copy through an ATTACH of its own, run while
// statement tracing is off, so the VFS keys it from here, with the main database's key, as SQLCipher
// does; a copy of an encrypted profile is never written in the clear.
bool is_vacuum_into(const char* sql);

// What the running ATTACH statement asks for: the key of its KEY clause, or `main_key` when it
// has none (KEY '' or KEY NULL attach a plain file).
PendingAttach pending_attach_for(sqlite3_stmt* stmt, std::shared_ptr<const KeySpec> main_key);

}  // namespace qv::database::cipher
