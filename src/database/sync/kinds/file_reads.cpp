/*
 * Each answer comes from one SQL statement, with no state kept between calls. The searches by name
 * walk the whole JSON tree and compare entire values, so an id inside a longer text doesn't count,
 * nor does one used as an object key.
 */
#include "database/sync/kinds/file_reads.hpp"

namespace qv::database {

// The CASE keeps json_extract away from a malformed receipt, which would fail the whole query;
// such a row yields NULL and doesn't match. The search is not limited to a project.
Result<bool> is_source_purged(Connection& conn, std::string_view source_id) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='geo_source' AND status IN('rejected','superseded') AND "
      "CASE WHEN json_valid(receipt_json) THEN json_extract(receipt_json,'$.code') END='source_purged' AND "
      "json_extract(request_json,'$.payload.data.sourceId')=?1)",
      source_id));
}

// A payload without a `deleted` field counts as active, through the coalesce to 0.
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

// Rejected operations count too, since just accepted and superseded ones are left out.
Result<bool> unsent_plan_names(Connection& conn, std::string_view project_id, std::string_view value) {
  return TRY(conn.query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='geo_plan' AND o.project_id=?1 AND o.status NOT "
      "IN('accepted','superseded') AND EXISTS(SELECT 1 FROM json_tree(o.request_json) t WHERE t.atom=?2))",
      project_id, value));
}

// The length is measured on the stored bytes, which are not hashed here.
Result<std::optional<std::int64_t>> local_copy_length(Connection& conn, std::string_view project_id,
                                                      std::string_view sha256) {
  return TRY(conn.query_optional<std::int64_t>(
      "SELECT length(bytes) FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1", project_id, sha256));
}

}  // namespace qv::database
