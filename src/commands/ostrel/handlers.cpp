// The assistant's commands as the router calls them.

#include "commands/ostrel/handlers.hpp"

#include "commands/ostrel/ostrel.hpp"
#include "knowledge/records_json.hpp"
#include "router/bind.hpp"

namespace qv::commands::ostrel {
namespace {

// Binds each command name to its function as an asynchronous handler. The strings name the
// arguments in the order of the function's parameters after `app`, so the two orders must change
// together.
const router::HandlerRow kHandlers[] = {
    router::async_command<&glossary_request, "change">("glossary_request"),
    router::async_command<&ostrel_cancel, "requestId">("ostrel_cancel"),
    router::async_command<&ostrel_explain, "query", "requestId", "discussion", "sourcesOnly">("ostrel_explain"),
    router::async_command<&ostrel_report, "operationId", "assertionId", "description">("ostrel_report"),
    router::async_command<&ostrel_search, "query", "discussion">("ostrel_search"),
};

}  // namespace

// The span views a static array, so it stays valid after the call.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::ostrel
