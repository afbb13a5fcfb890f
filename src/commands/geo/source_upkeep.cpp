/*
 * Finds out whether a plan source is still named anywhere, and on that answer merges the copies of
 * one file within a project. The merge only deletes rows and rewrites no document, so each copy
 * that is still named must stay, even if several are.
 */
#include "commands/geo/source_upkeep.hpp"

#include <string>
#include <tuple>
#include <vector>

#include "database/sync/outbox.hpp"

namespace qv::commands::geo {

using database::Connection;

Result<bool> is_geo_source_referenced(Connection& conn, std::string_view source_id) {
  // With its quotes the id matches only as a whole JSON string: a1 is not found inside "a10".
  const std::string quoted = "\"" + std::string(source_id) + "\"";
  if (TRY(conn.query_row<bool>(
          "SELECT EXISTS(SELECT 1 FROM geo_plans WHERE instr(document_json,?1)>0) "
          "OR EXISTS(SELECT 1 FROM geo_plan_history WHERE instr(document_json,?1)>0) "
          "OR EXISTS(SELECT 1 FROM project_documents WHERE instr(payload,?1)>0) "
          "OR EXISTS(SELECT 1 FROM geo_source_chunks WHERE source_id=?2)",
          quoted, source_id)))
    return true;
  return database::sync_rows_mention(conn, quoted);
}

Result<std::int64_t> dedupe_geo_sources(Connection& conn) {
  auto groups = TRY((conn.query_all<std::string, std::string, std::string>(
      "SELECT project_id,sha256,kind FROM geo_sources GROUP BY project_id,sha256,kind HAVING count(*)>1")));
  std::int64_t removed = 0;
  for (const auto& [project_id, sha256, kind] : groups) {
    auto rows = TRY((conn.query_all<std::string, std::int64_t>(
        "SELECT id,length(bytes) FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 ORDER BY id",
        project_id, sha256, kind)));
    std::vector<bool> keep(rows.size(), false);
    bool any_referenced = false;
    // The whole group is checked before any delete, since the fallback to the smallest id needs to
    // know that no copy is referenced.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      keep[i] = TRY(is_geo_source_referenced(conn, std::get<0>(rows[i])));
      any_referenced = any_referenced || keep[i];
    }
    // Nothing names any copy: the smallest id stays.
    if (!any_referenced && !rows.empty()) keep[0] = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (keep[i]) continue;
      TRY(conn.execute("DELETE FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, std::get<0>(rows[i])));
      // Three copies of 100 bytes with one referenced lose two rows and add 200.
      removed += std::get<1>(rows[i]);
    }
  }
  return removed;
}

}  // namespace qv::commands::geo
