/*
 * Keeps the position of the pull in the single `sync_cursor` row with id 1, journals server resets
 * in `sync_reconciliation`, and answers which projects the sync has to consider. The functions
 * open no transaction, so a caller that journals a reset and stores the new cursor must group the
 * two calls itself.
 */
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

// Leaves `sync_cursor` untouched and does not set `acknowledged_at`, the column
// `has_pending_server_restore` tests.
Status record_server_reset(Connection& tx, std::string_view reason, const std::optional<std::string>& old_cursor,
                           std::string_view new_cursor, std::string_view now) {
  TRY(tx.execute("INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES(?1,?2,?3,?4)",
                 reason, old_cursor, new_cursor, now));
  return {};
}

// The marker row in `settings` makes the reset happen once per marker: the first call inserts 1
// row, drops the cursor and returns true; a repeat inserts 0 and returns false with the cursor
// kept. Both statements need the same transaction, since a marker kept without the delete would
// block the reset for good.
Result<bool> reset_cursor_once(Connection& tx, std::string_view marker) {
  const std::size_t inserted =
      TRY(tx.execute("INSERT INTO settings(key,value) VALUES(?1,'1') ON CONFLICT(key) DO NOTHING", marker));
  if (inserted == 0) return false;
  TRY(tx.execute("DELETE FROM sync_cursor"));
  return true;
}

Result<std::vector<std::string>> accepted_project_ids(Connection& conn) {
  return TRY(conn.query_all<std::string>("SELECT entity_id FROM sync_bases WHERE kind='project' ORDER BY entity_id"));
}

// UNION drops duplicates, so a project both accepted and granted is listed once.
Result<std::vector<std::string>> access_refresh_project_ids(Connection& conn) {
  return TRY(conn.query_all<std::string>(
      "SELECT entity_id FROM sync_bases WHERE kind='project' UNION SELECT project_id FROM project_access_grants"));
}

// Tombstones count too, so a project whose row is gone stays known.
Result<std::vector<std::string>> known_project_ids(Connection& conn) {
  return TRY(conn.query_all<std::string>(
      "SELECT id FROM projects UNION SELECT project_id FROM sync_outbox UNION SELECT project_id FROM "
      "project_tombstones"));
}

// A project without an accepted state gives 0, the revision its first operation is based on.
Result<std::int64_t> server_project_revision(Connection& conn, std::string_view project_id) {
  auto revision = TRY(conn.query_optional<std::int64_t>(
      "SELECT json_extract(state_json,'$.revision') FROM sync_bases WHERE kind='project' AND entity_id=?1",
      project_id));
  return revision.value_or(0);
}

Result<bool> has_pending_server_restore(Connection& conn) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_reconciliation WHERE reason='server_restored' AND acknowledged_at IS NULL)"));
}

}  // namespace qv::database
