/*
 * Reads the outbox for the sync status list. One query lists the operations still open, the other
 * fetches the request of one by its id, so the list itself does not load the request texts.
 */
#include "database/sync/status_store.hpp"

namespace qv::database {

Result<std::vector<OpenOperationRow>> open_operation_rows(Connection& conn) {
  std::vector<OpenOperationRow> out;
  TRY(conn.query("SELECT operation_id,entity_id,kind,status,receipt_json,project_id FROM sync_outbox WHERE status IN("
                 "'pending','conflict','blocked','quarantined','rejected') ORDER BY sequence",
                 [&](Row& row) -> Status {
                   // Columns are read by position and must follow the SELECT's order; the receipt
                   // is the one read as possibly null.
                   OpenOperationRow r;
                   r.operation_id = TRY(row.get<std::string>(0));
                   r.entity_id = TRY(row.get<std::string>(1));
                   r.kind = TRY(row.get<std::string>(2));
                   r.status = TRY(row.get<std::string>(3));
                   r.receipt_json = TRY(row.get<std::optional<std::string>>(4));
                   r.project_id = TRY(row.get<std::string>(5));
                   out.push_back(std::move(r));
                   return {};
                 }));
  return out;
}

Result<std::string> operation_request(Connection& conn, std::string_view operation_id) {
  return TRY(conn.query_row<std::string>("SELECT request_json FROM sync_outbox WHERE operation_id=?1", operation_id));
}

}  // namespace qv::database
