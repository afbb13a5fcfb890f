/*
 * Gates a project's write commands on access first and on status second; the existence check is
 * separate and looks at neither, so passing it does not mean the project may be changed.
 */
#include "commands/projects/editable.hpp"

#include "guards/project_access.hpp"

namespace qv::projects {

Status require_editable_project(database::Connection& conn, std::string_view project_id, const Clock& clock) {
  TRY(guards::require_project_access(conn, project_id, clock));
  auto status = conn.query_row<std::string>("SELECT status FROM projects WHERE id=?1", project_id);
  if (!status) {
    if (status.error().is_no_rows()) return fail(AppError::validation(kUnknownProjectMessage));
    return fail(status.error().to_app_error());
  }
  // An allow-list: a status not named here, even one added later, is answered as closed.
  if (*status == "active" || *status == "preparation") return {};
  return fail(AppError::validation(kClosedProjectMessage));
}

Status require_existing_project(database::Connection& conn, std::string_view project_id) {
  const auto found = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM projects WHERE id=?1", project_id));
  if (found == 0) return fail(AppError::validation(kUnknownProjectMessage));
  return {};
}

}  // namespace qv::projects
