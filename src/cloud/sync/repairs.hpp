#pragma once
// The automatic repairs of the outbox that run, in one fixed order, at the start of every push pass (the
// whole series in the pass's transaction: the first failure rolls the pass back). Plain work on the profile
// database in the caller's transaction; the backfills that need a family's rows are hooks of the kinds' rows
// (database/sync/replicated_kinds.hpp), run in their place of the series.

#include <cstdint>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/entity_kind.hpp"

namespace qv::cloud::sync {

// Step 1: the first unresolved conflict of each entity and kind whose two sides carry equal payloads is
// resolved as identical.
Status auto_resolve_identical_conflicts(database::Connection& tx, const Clock& clock = system_clock());

// Step 2: start acts of VT books that led nowhere are dropped, their dependants queued again.
Result<std::int64_t> drop_abandoned_cahier_starts(database::Connection& tx, const Clock& clock = system_clock());

// Step 3: files, plans and documents waiting on a start act the platform refused follow the start's own
// dependency; the number queued again.
Result<std::int64_t> supersede_orphaned_act_dependents(database::Connection& tx, const Clock& clock = system_clock());

// Step 4: a file whose identity the platform purged is published again, from the copy kept here, under a
// new source id; the documents and queued operations that named the old id follow.
Status repair_purged_geo_sources(database::Connection& tx, const Clock& clock = system_clock());

// Steps 5 and 6, on one reading of the outbox: chunks of purged files nothing here needs, and documents deleted
// here before the platform ever accepted them, are withdrawn, what waited on them following what they waited for;
// then documents the platform holds as deleted, with the chunks of their purged files nothing here names any more.
Status repair_project_documents(database::Connection& tx, const Clock& clock = system_clock());

// Step 7: documents refused for an incomplete file are sent again behind all their files' chunks.
Status repair_incomplete_document_sources(database::Connection& tx, const Clock& clock = system_clock());

// Steps 8 to 11, the backfills, in this order: maintenance sheets and settings, battery tests, cable records,
// work sheets (each the backfill of its kind's row).
inline constexpr protocol::EntityKind kBackfillOrder[] = {
    protocol::EntityKind::kFicheMaintenance, protocol::EntityKind::kBatteryTest, protocol::EntityKind::kFicheVieCable,
    protocol::EntityKind::kFicheTravail};

// The whole series of a pass, steps 1 to 11 in their order, in the caller's transaction.
Status run_outbox_repairs(database::Connection& tx, const Clock& clock = system_clock());

}  // namespace qv::cloud::sync
