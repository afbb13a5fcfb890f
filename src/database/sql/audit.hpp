#pragma once
// The append-only audit trail: who did what to which entity, and when. Written inside the caller's
// transaction, so that an audit row exists exactly when the change it records was committed.

#include <optional>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/clock.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// Inserts one audit_events row with a new id, dated by `clock` (the clock that dates the change itself);
// absent values are NULL. Pass the transaction's connection (`*tx`) to write it with the change. The rows owed to
// the same database (owe_audit_event) go in first, with their own times.
Status insert_audit_event(Connection& conn, std::optional<std::string_view> user_id, std::string_view action,
                          std::string_view entity_type, std::optional<std::string_view> entity_id,
                          const Clock& clock = system_clock());

// The row of a step that changes nothing stored (a session's sign-in or lock) that the disk would not take now:
// kept by the process, dated now, and written before the next audit row of the same database, once the disk
// takes writes again, so that the step itself never waits on the disk. Said in the log meanwhile.
void owe_audit_event(Connection& conn, std::optional<std::string_view> user_id, std::string_view action,
                     std::string_view entity_type, std::optional<std::string_view> entity_id,
                     const Clock& clock = system_clock());

}  // namespace qv::database
