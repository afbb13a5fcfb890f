#pragma once
// The statements of the pull on the replication tables: the stored cursor, the server resets, and the
// one-time resets of the cursor that the kinds' rows call for. In the caller's transaction, like the rest of
// database/sync.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// The text of the stored cursor, if any.
Result<std::optional<std::string>> stored_cursor(Connection& conn);
// Writes the cursor text, inserting or replacing the one row.
Status store_cursor(Connection& tx, std::string_view cursor_json);
// Records a reset the platform announced (`old_cursor` none when no cursor was stored).
Status record_server_reset(Connection& tx, std::string_view reason, const std::optional<std::string>& old_cursor,
                           std::string_view new_cursor, std::string_view now);
// Once per database and marker (a kind's `cursor_reset` setting): the stored cursor is dropped so that the
// next pull starts from the beginning. Answers whether it ran now.
Result<bool> reset_cursor_once(Connection& tx, std::string_view marker);

// ---- What the platform exchanges announce ----

// The projects the platform accepted a state of, in id order (the project-access pull).
Result<std::vector<std::string>> accepted_project_ids(Connection& conn);
// Those projects and every project holding a grant, in the database's order (the access refresh).
Result<std::vector<std::string>> access_refresh_project_ids(Connection& conn);
// Every project this device still knows: a row, a queued operation or a tombstone (the deletion notices).
Result<std::vector<std::string>> known_project_ids(Connection& conn);
// The revision of the project's accepted state, 0 without one; a stored revision that is not an integer is
// a storage failure.
Result<std::int64_t> server_project_revision(Connection& conn, std::string_view project_id);
// Whether a server restore waits for the user's reconciliation.
Result<bool> has_pending_server_restore(Connection& conn);

}  // namespace qv::database
