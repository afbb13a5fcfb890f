// The project knowledge index commands as the router calls them.

#include "commands/project_knowledge/handlers.hpp"

#include "commands/project_knowledge/project_knowledge.hpp"
#include "router/bind.hpp"

namespace qv::commands::project_knowledge {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&project_knowledge_access, "projectId">("project_knowledge_access"),
    router::sync_command<&project_knowledge_prepare, "projectId">("project_knowledge_prepare"),
    router::sync_command<&project_knowledge_search, "projectId", "query">("project_knowledge_search"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::project_knowledge
