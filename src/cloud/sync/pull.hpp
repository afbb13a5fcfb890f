#pragma once
// The application of pulled pages: one `Page` of accepted server states applied whole in the caller's
// transaction (the caller commits, or rolls back on the first error, the cursor and the reset row included),
// and the one-time reset of the cursor for the cable records.

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::sync {

// Refuses a page of another organisation or account (sync_invalid_error, nothing written); records a reset
// the page announces before its states; applies each state (skipped when its project is tombstoned or the
// stored base is as new; a local open operation keeps the business row and only the base changes); stores
// the page's cursor last.
Status apply_pull_page(database::Connection& tx, const protocol::Page& page, const Clock& clock = system_clock());

// Once per database: the stored cursor is dropped, so that the next pull brings the whole history again.
Status reset_cursor_for_cable_sync(database::Connection& tx);

}  // namespace qv::cloud::sync
