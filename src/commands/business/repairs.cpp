// The repair series of a push pass, in its fixed order; each family's backfill is its own. Not built yet:
// the purged-source re-import, the withdrawal of stale document operations, and the work-sheet backfill (its
// family is not in this build).

#include "cloud/sync/repairs.hpp"
#include "commands/business/business.hpp"
#include "commands/battery/battery.hpp"
#include "commands/cable/cable.hpp"
#include "commands/maintenance/maintenance.hpp"

namespace qv::commands::business {

Status run_outbox_repairs(database::Connection& tx, const Clock& clock) {
  TRY(cloud::sync::auto_resolve_identical_conflicts(tx, clock));
  TRY(cloud::sync::drop_abandoned_cahier_starts(tx, clock));
  TRY(cloud::sync::supersede_orphaned_act_dependents(tx, clock));
  TRY(cloud::sync::repair_incomplete_document_sources(tx, clock));
  TRY(maintenance::enqueue_local_maintenance_records(tx, clock));
  TRY(battery::enqueue_local_battery_tests(tx, clock));
  TRY(cable::enqueue_local_cable_records(tx, clock));
  return {};
}

}  // namespace qv::commands::business
