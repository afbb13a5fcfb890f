/*
 * Builds the figures for a project's deletion prompt by running a fixed table of counting
 * functions over one guarded connection. Each function belongs to the command family that owns the
 * rows, and its result goes into a JSON object under the table's member name. The first failing
 * count ends the call, so no incomplete summary is returned.
 */
#include "database/sql/sqlite_error.hpp"
#include "commands/project_delete/project_delete.hpp"

#include <string>

#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/documents/documents.hpp"
#include "commands/geo/geo.hpp"
#include "commands/ite/ite.hpp"
#include "database/schema/project_purge.hpp"
#include "guards/scope.hpp"

namespace qv::commands::project_delete {
namespace {


// Each count is its owner family's.
struct Count {
  std::string_view member;
  Result<std::int64_t> (*count)(database::Connection& conn, std::string_view project_id);
};

// A new row here adds a member to the reply without any change to the loop.
constexpr Count kCounts[] = {
    {"sheets", &ite::project_sheet_count},
    {"documents", &documents::project_document_count},
    {"plans", &geo::project_plan_count},
    {"sources", &geo::project_source_count},
    {"cahiers", &cahier_vt::project_book_count},
    {"cahiersClosed", &cahier_vt::project_closed_book_count},
};

}  // namespace


Result<nlohmann::json> project_delete_summary(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  database::Connection& conn = scope.conn();
  auto summary = nlohmann::json::object();
  for (const auto& count : kCounts)
    summary[std::string(count.member)] = TRY(count.count(conn, project_id));
  return summary;
}


}  // namespace qv::commands::project_delete
