// The procedure commands as the router calls them.

#include "commands/procedure/handlers.hpp"

#include "commands/procedure/procedure.hpp"
#include "commands/procedure/sessions.hpp"
#include "router/bind.hpp"

namespace qv::commands::procedure {
namespace {

// Ties each procedure command name to the function that answers it. The texts in the template
// arguments name the request's members in the order of the function's parameters after the
// application or its state, so reordering parameters means reordering these names. The casts
// choose one overload: procedure_search also exists with a Settings parameter, which the router
// does not supply.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&procedure_catalog>("procedure_catalog"),
    router::sync_command<static_cast<Result<ByteString> (*)(AppState&, std::string_view, std::string_view)>(
                             &procedure_image),
                         "revisionId", "sha256">("procedure_image"),
    router::sync_command<static_cast<Result<nlohmann::json> (*)(AppState&, std::string_view)>(&procedure_search),
                         "query">("procedure_search"),
    router::async_command<&procedure_open, "revisionId">("procedure_open"),
    router::async_command<&procedure_pin, "revisionId", "pinned">("procedure_pin"),
    router::async_command<&procedure_remote_search, "query">("procedure_remote_search"),
    router::async_command<&procedure_source, "revisionId">("procedure_source"),
    router::async_command<&procedure_sync>("procedure_sync"),
    router::sync_command<&procedure_sessions, "projectId">("procedure_sessions"),
    router::sync_command<&procedure_session_start, "projectId", "revisionId", "equipment", "location">(
        "procedure_session_start"),
    router::sync_command<&procedure_session_save, "id", "expectedRevision", "session">("procedure_session_save"),
    router::async_command<&procedure_session_export, "id", "expectedRevision">("procedure_session_export"),
};

}  // namespace

// The span views an array of static storage, so it stays valid for the whole run and callers need
// not copy the rows.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::procedure
