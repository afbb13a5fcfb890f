#pragma once
// The business sync commands that settle the local side: `business_sync_resolve` (one conflict, with the
// version the user chose) and `business_sync_reconcile` (the acknowledgement of a server restore). Each
// passes the guard scope and runs the engine (cloud/sync/engine.hpp) in one transaction of its own.

#include <cstdint>
#include <string>

#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::sync {

Status business_sync_resolve(AppState& state, std::string operation_id, std::string choice,
                             std::int64_t remote_revision);
Status business_sync_reconcile(AppState& state);

}  // namespace qv::commands::sync
