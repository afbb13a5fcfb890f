// The knowledge commands as the router calls them.

#include "commands/knowledge/handlers.hpp"

#include "commands/knowledge/project_records.hpp"
#include "router/bind.hpp"

namespace qv::knowledge {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&project_knowledge_records, "projectId", "action", "query", "versionId">(
        "project_knowledge_records"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::knowledge
