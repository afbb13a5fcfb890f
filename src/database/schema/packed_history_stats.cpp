/*
 * Compares the size of the two packed histories before and after packing, in one query that only
 * reads.
 */
#include "database/schema/open_upkeep.hpp"

namespace qv::database {

// The joins keep unpacked sizes to rows that have a packed counterpart, so both totals cover the
// same rows. The cast to BLOB makes length count bytes instead of characters, and coalesce turns
// the NULL that sum gives on an empty table into 0.
Result<PackedHistoryStats> packed_history_stats(Connection& conn) {
  // Unpacked sizes are read through the views, packed sizes from the stored rows.
  auto [rows, original, packed] = TRY((conn.query_row<std::int64_t, std::int64_t, std::int64_t>(
      "SELECT "
      "(SELECT count(*) FROM geo_plan_history_packed) + (SELECT count(*) FROM reference_sync_journal_packed), "
      "coalesce((SELECT sum(length(CAST(v.document_json AS BLOB))) FROM geo_plan_history v "
      "JOIN geo_plan_history_packed p ON p.operation_id = v.operation_id), 0) + "
      "coalesce((SELECT sum(coalesce(length(v.payload), 0) + coalesce(length(v.signed_envelope), 0)) "
      "FROM reference_sync_journal v JOIN reference_sync_journal_packed p ON p.version = v.version), 0), "
      "coalesce((SELECT sum(length(document_json)) FROM geo_plan_history_packed), 0) + "
      "coalesce((SELECT sum(coalesce(length(payload), 0) + coalesce(length(signed_envelope), 0)) "
      "FROM reference_sync_journal_packed), 0)")));
  return PackedHistoryStats{rows, original, packed};
}

}  // namespace qv::database
