// The safety document commands as the router calls them.

#include "commands/safety/handlers.hpp"

#include "commands/safety/safety.hpp"
#include "router/bind.hpp"

namespace qv::commands::safety {
namespace {

// The quoted names are the request's arguments, bound in order to the parameters after the state:
// reordering a function's parameters means reordering its names here. The PDF export, which waits
// on a dialog, is the asynchronous one.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&safety_list, "projectId">("safety_list"),
    router::sync_command<&safety_save, "projectId", "id", "expectedRevision", "doc">("safety_save"),
    router::sync_command<&safety_delete, "projectId", "id", "expectedRevision">("safety_delete"),
    router::async_command<&safety_save_pdf, "projectId", "pdf", "fileName">("safety_save_pdf"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::safety
