#include "cloud/team/replication.hpp"

namespace qv::cloud {

Result<bool> project_known_to_platform(database::Connection& conn, std::string_view project_id) {
  auto known =
      conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='project' AND entity_id=?1)", project_id);
  if (!known) return fail(known.error().to_app_error());
  return *known;
}

}  // namespace qv::cloud
