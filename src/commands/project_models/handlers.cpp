// The project model commands as the router calls them.

#include "commands/project_models/handlers.hpp"

#include "commands/project_models/project_models.hpp"
#include "knowledge/records_json.hpp"
#include "router/bind.hpp"

namespace qv::commands::project_models {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&project_models, "projectId", "action", "bindingId", "scenario">("project_models"),
    router::async_command<&project_models_sync, "projectId">("project_models_sync"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::project_models
