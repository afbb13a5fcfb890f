// The knowledge commands as the router calls them.

#include "commands/knowledge/handlers.hpp"

#include "commands/knowledge/project_records.hpp"
#include "commands/knowledge/queries.hpp"
#include "commands/knowledge/release.hpp"
#include "knowledge/records_json.hpp"
#include "router/bind.hpp"

namespace qv::commands::knowledge {
namespace {

// Each row ties a command name to its function at compile time. The quoted template arguments name
// the command's arguments in the order of the function's parameters after the state, so the two
// lists must change together.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&qv::knowledge::project_knowledge_records, "projectId", "action", "query", "versionId">(
        "project_knowledge_records"),
    router::sync_command<&knowledge_graph, "query">("knowledge_graph"),
    router::sync_command<&knowledge_history>("knowledge_history"),
    router::sync_command<&knowledge_impact, "modelId", "scenario">("knowledge_impact"),
    router::sync_command<&knowledge_status>("knowledge_status"),
    router::sync_command<&open_document_review_admin, "operationId">("open_document_review_admin"),
    router::async_command<&knowledge_sync>("knowledge_sync"),
};

}  // namespace

// The span views a static array, so it stays valid for as long as the program runs.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::knowledge
