// The project-document commands as the router calls them.

#include "commands/project_documents/handlers.hpp"

#include "commands/project_documents/knowledge_documents.hpp"
#include "router/bind.hpp"

namespace qv::commands::project_documents {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&project_knowledge_documents, "projectId", "action", "input">(
        "project_knowledge_documents"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::project_documents
