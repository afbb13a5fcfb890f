// The business sync commands as the router calls them.

#include "commands/sync/handlers.hpp"

#include "commands/sync/sync.hpp"
#include "router/bind.hpp"

namespace qv::commands::sync {
namespace {

// Only the resolve command takes arguments, bound by name in the order of its parameters. Run and
// status are asynchronous, resolve and reconcile synchronous.
const router::HandlerRow kHandlers[] = {
    router::async_command<&business_sync_run>("business_sync_run"),
    router::async_command<&business_sync_status>("business_sync_status"),
    router::sync_command<&business_sync_resolve, "operationId", "choice", "remoteRevision">("business_sync_resolve"),
    router::sync_command<&business_sync_reconcile>("business_sync_reconcile"),
};

}  // namespace

// The span views a table with static lifetime, so it stays valid after the call.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::sync
