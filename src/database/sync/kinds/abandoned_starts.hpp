#pragma once
// The start acts of VT books that never led anywhere: a start act whose book shows no other activity (no
// received act, no act but starts, no accepted act operation) is superseded and removed, and the waiting
// operations chained behind it are queued again on what it depended on. Run once per database open, inside
// the open's migration transaction, and as a step of the repair cycle; in the caller's transaction.

#include <cstdint>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/payload.hpp"

namespace qv::database {

enum class UnreadableRows : std::uint8_t {
  kRefuse,      // the repair cycle: an unreadable row refuses the step (sync_invalid_error)
  kLogAndSkip,  // the database open: the row is logged and left as it is, so that the profile still opens
};

// Whether some start act would be dropped (reads only; an unreadable row counts, the drop decides on it).
Result<bool> has_abandoned_starts(Connection& conn);

// The number of starts dropped.
Result<std::int64_t> drop_abandoned_starts(Connection& tx, UnreadableRows unreadable, const Clock& clock = system_clock());

// A start act received from the platform makes the refused local starts of its book obsolete: those
// refused as "vt_snapshot_changed" or "vt_already_started" whose snapshot matches the received one are
// superseded (still rejected ones only). Any other act changes nothing.
Status supersede_stale_cahier_acts(Connection& tx, const protocol::Received& received);

}  // namespace qv::database
