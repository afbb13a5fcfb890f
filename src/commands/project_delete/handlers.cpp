// The project deletion commands as the router calls them.

#include "commands/project_delete/handlers.hpp"

#include "commands/project_delete/project_delete.hpp"
#include "router/bind.hpp"

namespace qv::commands::project_delete {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&project_delete_summary, "id">("project_delete_summary"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::project_delete
