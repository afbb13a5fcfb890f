// The reading of collected dossiers.

#include "commands/collection/handlers.hpp"

#include "commands/collection/reading.hpp"
#include "router/bind.hpp"

namespace qv::commands::collection {
namespace {

const router::HandlerRow kHandlers[] = {
    router::async_command<&management_collection, "id", "versionId">("management_collection"),
    router::sync_command<&management_collection_cancel, "id">("management_collection_cancel"),
};

}  // namespace

// The span points into a static table, so it stays valid for the whole run and callers need no
// copy of the rows.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::collection
