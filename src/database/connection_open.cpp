// How a database path becomes a connection, and how a database is copied before a migration.
// The plain forms live here; the keyed forms of encrypted profiles plug in at the marked places.

#include <system_error>

#include "database/connection.hpp"
#include "database/history.hpp"

namespace qv::database {

Result<Connection> open_connection(const std::filesystem::path& path) {
  // Keyed profiles: a profile key covering `path` selects the keyed open here.
  auto conn = Connection::open(path);
  if (!conn) return fail(conn.error().to_app_error());
  if (auto r = register_history_functions(*conn); !r) return fail(r.error().to_app_error());
  return std::move(*conn);
}

Status backup_database_to(Connection& conn, const std::filesystem::path& backup_path,
                          const std::filesystem::path& db_path) {
  (void)db_path;  // keyed profiles: a profile key covering db_path selects the sealed export here
  auto dest = Connection::open(backup_path);
  if (!dest) return fail(dest.error().to_app_error());
  if (auto r = online_backup(conn, *dest); !r) return fail(r.error().to_app_error());
  return {};
}

}  // namespace qv::database
