// The repair series of a push pass, in its fixed order; each family's backfill is its own.

#include "cloud/sync/repairs.hpp"
#include "commands/business/business.hpp"
#include "commands/battery/battery.hpp"
#include "commands/cable/cable.hpp"
#include "commands/maintenance/maintenance.hpp"
#include "commands/work_sheet/work_sheet.hpp"

namespace qv::commands::business {

// Each repair runs on the caller's transaction, so a later one sees the rows an earlier one wrote.
// TRY leaves at the first error: if the geo source repair fails, neither the document repairs nor
// the four local catch-ups run. Nothing is committed here, so the caller decides whether the
// earlier writes are kept.
Status run_outbox_repairs(database::Connection& tx, const Clock& clock) {
  TRY(cloud::sync::auto_resolve_identical_conflicts(tx, clock));
  TRY(cloud::sync::drop_abandoned_cahier_starts(tx, clock));
  TRY(cloud::sync::supersede_orphaned_act_dependents(tx, clock));
  TRY(cloud::sync::repair_purged_geo_sources(tx, clock));
  TRY(cloud::sync::repair_project_document_sources(tx, clock));
  TRY(cloud::sync::repair_project_document_bases(tx, clock));
  TRY(cloud::sync::repair_incomplete_document_sources(tx, clock));
  TRY(maintenance::enqueue_local_maintenance_records(tx, clock));
  TRY(battery::enqueue_local_battery_tests(tx, clock));
  TRY(cable::enqueue_local_cable_records(tx, clock));
  TRY(work_sheet::enqueue_local_work_sheets(tx, clock));
  return {};
}

}  // namespace qv::commands::business
