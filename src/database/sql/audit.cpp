#include "database/sql/audit.hpp"

#include "domain/helpers.hpp"
#include "domain/time.hpp"

namespace qv::database {

Status insert_audit_event(Connection& conn, std::optional<std::string_view> user_id, std::string_view action,
                          std::string_view entity_type, std::optional<std::string_view> entity_id,
                          const Clock& clock) {
  TRY(conn.execute(
      "INSERT INTO audit_events (id,user_id,action,entity_type,entity_id,created_at) VALUES (?1,?2,?3,?4,?5,?6)",
      new_id(), user_id, action, entity_type, entity_id, time::format_rfc3339(clock.wall())));
  return {};
}

}  // namespace qv::database
