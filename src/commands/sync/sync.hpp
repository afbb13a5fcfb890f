#pragma once
// The business sync commands, thin over the sync engine and cycle of cloud/sync: `business_sync_run` (one
// cycle with the platform) and `business_sync_status` (its status summary), both cloud/sync/cycle.hpp's; and
// the two that settle the local side, `business_sync_resolve` (one conflict, with the version the user chose)
// and `business_sync_reconcile` (the acknowledgement of a server restore), which pass the guard scope and run
// the engine (cloud/sync/engine.hpp) in one transaction of their own.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::sync {

Result<nlohmann::json> business_sync_run(App& app);
Result<nlohmann::json> business_sync_status(App& app);

Status business_sync_resolve(AppState& state, std::string operation_id, std::string choice,
                             std::int64_t remote_revision);
Status business_sync_reconcile(AppState& state);

}  // namespace qv::commands::sync
