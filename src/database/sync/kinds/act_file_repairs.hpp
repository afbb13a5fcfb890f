#pragma once
// Two repairs of the push pass, in the caller's transaction: the operations waiting on a start act that the
// platform refused are queued again on what the start waited for, and a project document the platform found
// with an incomplete file is sent again behind every chunk of its files.

#include <cstdint>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::database {

// Files, plans and documents waiting on a start act refused as "vt_snapshot_changed" or "vt_already_started"
// (of their organisation and project) are queued again on the start's own dependency; what waited on an
// operation queued again here follows onto its copy. The number of operations queued again.
Result<std::int64_t> supersede_orphaned_act_dependents(Connection& tx, const Clock& clock = system_clock());

// Each document refused as "source_incomplete" (still on the device, naming no purged source, every file of
// it stored here with its digest) is queued again behind one chain of all its files' chunks, under the same
// source ids; what waited on it follows onto the copy. A stored file whose digest differs refuses the step.
Status repair_incomplete_document_sources(Connection& tx, const Clock& clock = system_clock());

}  // namespace qv::database
