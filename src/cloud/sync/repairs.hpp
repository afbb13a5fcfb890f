#pragma once
// The automatic repairs of the outbox that run, in one fixed order, at the start of every push pass (the
// whole series in the pass's transaction: the first failure rolls the pass back). Plain work on the profile
// database in the caller's transaction; the backfills that need a family's rows are the family's own and the
// sync cycle (commands/business) calls them in their place of the series.

#include <cstdint>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::cloud::sync {

// Step 1: the first unresolved conflict of each entity and kind whose two sides carry equal payloads is
// resolved as identical.
Status auto_resolve_identical_conflicts(database::Connection& tx, const Clock& clock = system_clock());

// Step 2: start acts of VT books that led nowhere are dropped, their dependants queued again.
Result<std::int64_t> drop_abandoned_cahier_starts(database::Connection& tx, const Clock& clock = system_clock());

// Step 3: files, plans and documents waiting on a start act the platform refused follow the start's own
// dependency; the number queued again.
Result<std::int64_t> supersede_orphaned_act_dependents(database::Connection& tx, const Clock& clock = system_clock());

// Step 7: documents refused for an incomplete file are sent again behind all their files' chunks.
Status repair_incomplete_document_sources(database::Connection& tx, const Clock& clock = system_clock());

}  // namespace qv::cloud::sync
