/*
 * Gathers project ids from bases and outbox; UNION drops duplicates, and no project at all gives
 * [].
 */
#include "database/sync/backfill.hpp"

namespace qv::database {

Result<std::string> synchronised_projects_json(Connection& conn) {
  return TRY(conn.query_row<std::string>(
      "SELECT json_group_array(id) FROM (SELECT entity_id AS id FROM sync_bases WHERE kind='project' UNION SELECT "
      "entity_id FROM sync_outbox WHERE kind='project')"));
}

}  // namespace qv::database
