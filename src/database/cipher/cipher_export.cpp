// sqlcipher_export(target [, source]): copies the schema and every row of `source` ("main" by
// default) into the attached database `target`, the way VACUUM rebuilds a database: ordinary
// tables (shadow and statistics tables included) and indexes are created from their SQL, the rows
// copied, then views, triggers and virtual tables are written into the target's schema table as
// they stand. Pragmas such as user_version are not copied.

#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/cipher/cipher_vfs.hpp"
#include "database/sql/connection.hpp"

namespace qv::database::cipher {
namespace {

bool schema_exists(sqlite3* db, const char* name) {
  for (int i = 0;; ++i) {
    const char* n = sqlite3_db_name(db, i);
    if (n == nullptr) return false;
    if (sqlite3_stricmp(n, name) == 0) return true;
  }
}

bool column_texts(sqlite3* db, const std::string& sql, std::vector<std::string>& out, std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

bool exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// The statement that creates `sql` (a table or index of the source) inside the target schema.
bool into_schema(const std::string& sql, const std::string& target, std::string& out) {
  for (const char* prefix : {"CREATE TABLE ", "CREATE INDEX ", "CREATE UNIQUE INDEX "}) {
    std::string_view p(prefix);
    if (sql.compare(0, p.size(), p) == 0) {
      out = std::string(p) + target + "." + sql.substr(p.size());
      return true;
    }
  }
  return false;
}

bool copy(sqlite3* db, const std::string& t, const std::string& s, std::string& error) {
  const std::string source_schema = s + ".sqlite_schema";
  std::vector<std::string> creates;
  if (!column_texts(db,
                    "SELECT sql FROM " + source_schema +
                        " WHERE type='table' AND name<>'sqlite_sequence' AND coalesce(rootpage,1)>0 AND sql IS NOT NULL"
                        " ORDER BY rowid",
                    creates, error) ||
      !column_texts(db, "SELECT sql FROM " + source_schema + " WHERE type='index' AND sql IS NOT NULL ORDER BY rowid",
                    creates, error)) {
    return false;
  }
  for (const auto& sql : creates) {
    std::string statement;
    if (!into_schema(sql, t, statement)) {
      error = "unexpected schema entry";
      return false;
    }
    if (!exec(db, statement, error)) return false;
  }
  std::vector<std::string> tables;
  if (!column_texts(db,
                    "SELECT name FROM " + source_schema +
                        " WHERE type='table' AND name<>'sqlite_sequence' AND coalesce(rootpage,1)>0 ORDER BY rowid",
                    tables, error)) {
    return false;
  }
  for (const auto& name : tables) {
    const std::string q = quote_identifier(name);
    if (!exec(db, "INSERT INTO " + t + "." + q + " SELECT * FROM " + s + "." + q, error)) return false;
  }
  std::vector<std::string> sequence;
  if (!column_texts(db, "SELECT name FROM " + source_schema + " WHERE name='sqlite_sequence'", sequence, error)) {
    return false;
  }
  if (!sequence.empty() &&
      !exec(db,
            "DELETE FROM " + t + ".sqlite_sequence; INSERT INTO " + t + ".sqlite_sequence SELECT * FROM " + s +
                ".sqlite_sequence",
            error)) {
    return false;
  }
  std::vector<std::string> version;
  if (!exec(db,
            "INSERT INTO " + t + ".sqlite_schema SELECT * FROM " + source_schema +
                " WHERE type IN ('view','trigger') OR (type='table' AND rootpage=0)",
            error) ||
      !column_texts(db, "PRAGMA " + t + ".schema_version", version, error) || version.empty()) {
    return false;
  }
  // The schema rows written directly are read again at the next use of the target.
  return exec(db, "PRAGMA " + t + ".schema_version=" + std::to_string(std::stoll(version[0]) + 1), error);
}

}  // namespace

void sqlcipher_export_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(ctx);
  const auto* target = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* source = argc > 1 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[1])) : "main";
  if (argc < 1 || argc > 2 || target == nullptr || source == nullptr || !schema_exists(db, target) ||
      !schema_exists(db, source) || sqlite3_stricmp(target, source) == 0) {
    sqlite3_result_error(ctx, "sqlcipher_export: unknown or invalid database", -1);
    return;
  }
  apply_pending_reserve(db);
  int writable = 0;
  int foreign_keys = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, -1, &writable);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &foreign_keys);
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
  // Rows go in as they are; with foreign keys off SQLite also copies tables record by record,
  // keeping their rowids.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
  std::string error;
  const std::string t = quote_identifier(target);
  const std::string s = quote_identifier(source);
  bool ok = exec(db, "SAVEPOINT sqlcipher_export", error);
  if (ok) {
    ok = copy(db, t, s, error);
    std::string ignored;
    if (!ok) exec(db, "ROLLBACK TO sqlcipher_export", ignored);
    if (!exec(db, "RELEASE sqlcipher_export", ok ? error : ignored)) ok = false;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, foreign_keys, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, writable, nullptr);
  if (!ok) {
    sqlite3_result_error(ctx, ("sqlcipher_export: " + error).c_str(), -1);
    return;
  }
  sqlite3_result_null(ctx);
}

}  // namespace qv::database::cipher
