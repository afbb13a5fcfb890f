#pragma once
// The application of pulled pages: one `Page` of accepted server states applied whole in the caller's
// transaction (the caller commits, or rolls back on the first error, the cursor and the reset row included),
// and the one-time resets of the cursor that the kinds' rows call for.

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

// Once per database and marker of the rows (`ReplicatedKind::cursor_reset`): the stored cursor is dropped, so
// that the next pull brings the whole history again, the states of the kinds that called for it included.
Status reset_cursor_for_new_kinds(database::Connection& tx);

}  // namespace qv::cloud::sync
