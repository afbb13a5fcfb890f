// Upkeep steps of the database open whose subsystems are not built yet: each does nothing and
// succeeds, so that the open runs its fixed order. Replace a step here when its owner builds it.

#include "database/open_upkeep.hpp"

namespace qv::database {

Status drop_abandoned_cahier_starts(Connection&) { return {}; }

Status local_maintenance_marker(Connection&) { return {}; }

Status vacuum_free_pages(Connection&) { return {}; }

Result<std::uint64_t> lighten_sync_payloads(Connection&) { return 0; }

Status run_procedure_cache_maintenance(Connection&) { return {}; }

void startup_storage_maintenance(Connection&, std::chrono::steady_clock::duration) {}

}  // namespace qv::database
