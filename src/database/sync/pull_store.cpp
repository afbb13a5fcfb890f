#include "database/sync/pull_store.hpp"

namespace qv::database {

Result<std::optional<std::string>> stored_cursor(Connection& conn) {
  return TRY(conn.query_optional<std::string>("SELECT cursor_json FROM sync_cursor WHERE id=1"));
}

Status store_cursor(Connection& tx, std::string_view cursor_json) {
  TRY(tx.execute("INSERT INTO sync_cursor(id,cursor_json) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET "
                 "cursor_json=excluded.cursor_json",
                 cursor_json));
  return {};
}

Status record_server_reset(Connection& tx, std::string_view reason, const std::optional<std::string>& old_cursor,
                           std::string_view new_cursor, std::string_view now) {
  TRY(tx.execute("INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES(?1,?2,?3,?4)",
                 reason, old_cursor, new_cursor, now));
  return {};
}

Result<bool> reset_cursor_once_for_cables(Connection& tx) {
  const std::size_t inserted =
      TRY(tx.execute("INSERT INTO settings(key,value) VALUES('sync.cables.v1','1') ON CONFLICT(key) DO NOTHING"));
  if (inserted == 0) return false;
  TRY(tx.execute("DELETE FROM sync_cursor"));
  return true;
}

}  // namespace qv::database
