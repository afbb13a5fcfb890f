#include "database/sync/status_store.hpp"

namespace qv::database {

Result<std::vector<OpenOperationRow>> open_operation_rows(Connection& conn) {
  std::vector<OpenOperationRow> out;
  TRY(conn.query("SELECT operation_id,entity_id,kind,status,receipt_json,project_id FROM sync_outbox WHERE status IN("
                 "'pending','conflict','blocked','quarantined','rejected') ORDER BY sequence",
                 [&](Row& row) -> Status {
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

Result<bool> active_document_names(Connection& conn, std::string_view project_id, std::string_view value) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM project_documents d WHERE d.project_id=?1 AND "
      "coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND EXISTS(SELECT 1 FROM json_tree(d.payload) t WHERE "
      "t.atom=?2))",
      project_id, value));
}

Result<bool> accepted_state_names(Connection& conn, std::string_view project_id, std::string_view value) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind IN('project_document','geo_plan') AND "
      "json_extract(b.state_json,'$.projectId')=?1 AND EXISTS(SELECT 1 FROM json_tree(b.state_json) t WHERE "
      "t.atom=?2))",
      project_id, value));
}

Result<bool> unsent_plan_names(Connection& conn, std::string_view project_id, std::string_view value) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='geo_plan' AND o.project_id=?1 AND o.status NOT "
      "IN('accepted','superseded') AND EXISTS(SELECT 1 FROM json_tree(o.request_json) t WHERE t.atom=?2))",
      project_id, value));
}

Result<std::optional<std::int64_t>> local_copy_length(Connection& conn, std::string_view project_id,
                                                      std::string_view sha256) {
  return TRY(conn.query_optional<std::int64_t>(
      "SELECT length(bytes) FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1", project_id, sha256));
}

}  // namespace qv::database
