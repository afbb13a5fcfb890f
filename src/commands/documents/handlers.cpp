// The ITE document commands as the router calls them.

#include "commands/documents/handlers.hpp"

#include "commands/documents/documents.hpp"
#include "router/bind.hpp"

namespace qv::commands::documents {
namespace {

// Each row ties a command name to its function. The quoted template names are the arguments, in
// the order of the function's parameters after the state, so reordering those parameters means
// reordering the names here too.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&list_ite_documents, "projectId", "sheetId">("list_ite_documents"),
    router::sync_command<&read_ite_document, "id">("read_ite_document"),
    router::async_command<&publish_ite_document, "sheetId", "revision">("publish_ite_document"),
    router::async_command<&preview_ite_document, "sheetId", "version">("preview_ite_document"),
    router::async_command<&export_ite_document, "sheetId", "version", "artifactId", "openAfter">(
        "export_ite_document"),
};

}  // namespace

// The span only views the static table; the caller owns nothing.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::documents
