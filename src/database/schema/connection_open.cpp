// How a database path becomes a connection, and how a database is copied before a migration:
// a path under a folder with a registered profile key is opened keyed and copied as a verified
// encrypted export; any other path is opened plain and copied with the online backup.

#include <system_error>

#include "database/sql/connection.hpp"
#include "database/cipher/profile_database.hpp"
#include "database/cipher/profile_key.hpp"

namespace qv::database {

Result<Connection> open_connection(const std::filesystem::path& path) {
  if (auto key = profile_key_for_path(path)) return open_keyed_connection(*key, path);
  auto conn = open_plain_connection(path);
  if (!conn) return fail(conn.error().to_app_error());
  return std::move(*conn);
}

Status backup_database_to(Connection& conn, const std::filesystem::path& backup_path,
                          const std::filesystem::path& db_path) {
  if (auto key = profile_key_for_path(db_path)) return sealed_export(conn, *key, backup_path);
  auto dest = Connection::open(backup_path);
  if (!dest) return fail(dest.error().to_app_error());
  if (auto r = online_backup(conn, *dest); !r) return fail(r.error().to_app_error());
  return {};
}

}  // namespace qv::database
