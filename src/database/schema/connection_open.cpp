// How a database path becomes a connection, and how a database is copied before a migration:
// a path under a folder with a registered profile key is opened keyed and copied as a verified
// encrypted export; any other path is opened plain and copied with the online backup.

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include "database/sql/connection.hpp"
#include "database/cipher/profile_database.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sql/sqlite_error.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"
#include "platform/files.hpp"

namespace qv::database {

Result<Connection> open_connection(const std::filesystem::path& path) {
  if (auto key = profile_key_for_path(path)) return open_keyed_connection(*key, path);
  auto conn = open_plain_connection(path);
  if (!conn) return fail(conn.error().to_app_error());
  return std::move(*conn);
}

Status reopen_connection(Connection& conn) {
  if (!conn.reopen_pending()) return {};
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  const std::filesystem::path path = file != nullptr ? std::filesystem::path(file) : std::filesystem::path();
  auto foreign_keys = conn.query_row<std::int64_t>("PRAGMA foreign_keys");
  if (path.empty()) {
    // A database in memory has no file to read again: it is its own pager.
    conn.reopen_pending_ = false;
    return {};
  }
  auto fresh = TRY(open_connection(path));
  if (!foreign_keys || *foreign_keys != 0) TRY(fresh.execute_batch("PRAGMA foreign_keys=ON;"));
  log::get("quentrovia_studio_lib::database")->info("Database connection opened again after a failed commit");
  conn = std::move(fresh);
  return {};
}

Status backup_database_to(Connection& conn, const std::filesystem::path& backup_path,
                          const std::filesystem::path& db_path) {
  // A full copy of the database: private whatever the umask. SQLite would create it, and its journals
  // after it, with the umask's mode; a file made first keeps 0600 for both.
  if (auto made = platform::make_private_file(backup_path)) {
    log::get("quentrovia_studio_lib::database")->error("Database copy not created: {}", made.message());
    return fail(folder_failure_error(made.value(), backup_path.parent_path(),
                                     AppError::storage(std::string(kStorageFailureMessage))));
  }
  if (auto key = profile_key_for_path(db_path)) return sealed_export(conn, *key, backup_path);
  auto dest = Connection::open(backup_path);
  if (!dest) return fail(dest.error().to_app_error());
  if (auto r = online_backup(conn, *dest); !r) {
    // The copy's commit met a folder the disk no longer flushes: it is not a copy to rely on.
    if (r.error().extended_code() == SQLITE_IOERR_DIR_FSYNC) {
      (void)r.error().to_app_error();  // logged
      return fail(disk_refusal_error(backup_path.parent_path()));
    }
    return fail(r.error().to_app_error());
  }
  return {};
}

}  // namespace qv::database
