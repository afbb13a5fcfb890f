// Upkeep steps of the database open whose subsystems are not built yet: each does nothing and
// succeeds, so that the open runs its fixed order. Replace a step here when its owner builds it.

#include "database/schema/open_upkeep.hpp"

namespace qv::database {

Status run_procedure_cache_maintenance(Connection&) { return {}; }

}  // namespace qv::database
