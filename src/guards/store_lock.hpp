#pragma once
// The Store lock itself, for the guard scope and the guards' own functions: everything else enters through
// the scope (guards/scope.hpp) or one of its named holds, so that no body forgets a guard. The layering test
// holds every other file to that.

#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::guards {

// Writes-paused and central checks, then the Store mutex (waiting for it), then writes-paused again.
// The caller keeps the returned lock for the whole of its work.
Result<StoreLock> lock_store_for_write(AppState& state);
// The same without the central check: for the guard scope, once the central guard has refused for the clock a
// listing that shows its projects held back with that refusal.
Result<StoreLock> lock_store_past_central_guard(AppState& state);

}  // namespace qv::guards
