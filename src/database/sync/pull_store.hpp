#pragma once
// The statements of the pull on the replication tables: the stored cursor, the server resets, and the
// one-time reset of the cursor for the cable records. In the caller's transaction, like the rest of
// database/sync.

#include <optional>
#include <string>
#include <string_view>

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
// Once per database (the setting "sync.cables.v1"): the stored cursor is dropped so that the next pull
// starts from the beginning. Answers whether it ran now.
Result<bool> reset_cursor_once_for_cables(Connection& tx);

}  // namespace qv::database
