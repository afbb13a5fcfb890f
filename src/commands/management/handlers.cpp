// The document-management commands that this build answers.

#include "commands/management/handlers.hpp"

#include "router/bind.hpp"

namespace qv::management {
namespace {

// No collection job runs in this build, so there is nothing to cancel.
Status management_collection_cancel(std::string_view) { return {}; }

const router::HandlerRow kHandlers[] = {
    router::sync_command<&management_collection_cancel, "id">("management_collection_cancel"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::management
