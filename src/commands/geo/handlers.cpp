// The geo commands as the router calls them.

#include "commands/geo/handlers.hpp"

#include "commands/geo/export.hpp"
#include "commands/geo/geo.hpp"
#include "router/bind.hpp"

namespace qv::commands::geo {
namespace {

// Binds each command name to its C++ function and to the JSON argument names that supply the
// function's parameters. The names stand in parameter order, after the leading state or app
// parameter, so a changed signature needs its row changed too. For example, "plan" and
// "operationId" feed the two last parameters of geo_save. Rows are marked synchronous or
// asynchronous one by one.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&geo_import, "projectId", "path">("geo_import"),
    router::sync_command<&geo_import_document, "projectId", "documentId", "versionId">("geo_import_document"),
    router::sync_command<&geo_index, "projectId", "id">("geo_index"),
    router::sync_command<&project_knowledge_geo, "projectId", "action", "query", "planId", "expectedSha">(
        "project_knowledge_geo"),
    router::sync_command<&geo_source, "projectId", "id", "expectedSha">("geo_source"),
    router::sync_command<&geo_cache, "projectId", "key", "value">("geo_cache"),
    router::sync_command<&geo_export, "projectId", "path", "bytes">("geo_export"),
    router::sync_command<&geo_xlsx, "projectId", "id", "expectedSha">("geo_xlsx"),
    router::async_command<&geo_list, "projectId">("geo_list"),
    router::async_command<&geo_local_ocr, "projectId", "id", "expectedSha", "page">("geo_local_ocr"),
    router::sync_command<&geo_document_ocr, "projectId", "documentId", "versionId", "pages">("geo_document_ocr"),
    router::async_command<&geo_reference, "projectId", "id">("geo_reference"),
    router::async_command<&geo_save, "plan", "operationId">("geo_save"),
    router::sync_command<&geo_delete, "projectId", "id", "expectedRevision", "expectedName", "operationId">(
        "geo_delete"),
};

}  // namespace

// The span borrows the table, which has static storage, so it stays valid after the call and the
// caller has nothing to free.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::geo
