#pragma once
// The automatic repairs of the outbox that run, in one fixed order, at the start of every push pass (the
// whole series in the pass's transaction: the first failure rolls the pass back). Step 1 is the engine's own;
// the later steps are the repairs of the kinds' rows (database/sync/replicated_kinds.hpp), in the order of
// their steps: the VT book's start acts, the files and documents, then the backfills of the records saved
// before the workstation was bound.

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::cloud::sync {

// Step 1: the first unresolved conflict of each entity and kind whose two sides carry equal payloads is
// resolved as identical.
Status auto_resolve_identical_conflicts(database::Connection& tx, const Clock& clock = system_clock());

// The whole series of a pass, step 1 then the rows' repairs in their steps' order, in the caller's transaction.
Status run_outbox_repairs(database::Connection& tx, const Clock& clock = system_clock());

}  // namespace qv::cloud::sync
