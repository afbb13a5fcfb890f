#include "database/sql/sqlite_error.hpp"
#include "commands/project_delete/project_delete.hpp"

#include <string>

#include "database/schema/project_purge.hpp"
#include "guards/scope.hpp"

namespace qv::commands::project_delete {
namespace {


struct Count {
  std::string_view member;
  std::string_view sql;
};

constexpr Count kCounts[] = {
    {"sheets", "SELECT count(*) FROM ite_sheets WHERE project_id=?1"},
    {"documents", "SELECT count(*) FROM document_artifacts WHERE project_id=?1"},
    {"plans", "SELECT count(*) FROM geo_plans WHERE project_id=?1"},
    {"sources", "SELECT count(*) FROM geo_sources WHERE project_id=?1"},
    {"cahiers", "SELECT count(*) FROM cahiers_vt WHERE project_id=?1"},
    {"cahiersClosed",
     "SELECT count(*) FROM cahiers_vt WHERE project_id=?1 AND json_extract(payload,'$.state') IN('closed','archived')"},
};

}  // namespace


Result<nlohmann::json> project_delete_summary(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  database::Connection& conn = scope.conn();
  auto summary = nlohmann::json::object();
  for (const auto& count : kCounts)
    summary[std::string(count.member)] = TRY(conn.query_row<std::int64_t>(count.sql, project_id));
  return summary;
}


}  // namespace qv::commands::project_delete
