// The cable-life sheet commands as the router calls them.

#include "commands/cable/handlers.hpp"

#include "commands/cable/cable.hpp"
#include "router/bind.hpp"

namespace qv::commands::cable {
namespace {

// Each row ties a command function to the name the router answers to. The strings in the template
// list name the request's fields in the order of the function's parameters after the app, so a
// parameter added or moved in a command needs the same change here.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&cable_delete, "projectId", "id", "expectedRevision">("cable_delete"),
    router::sync_command<&cable_history, "projectId", "id">("cable_history"),
    router::sync_command<&cable_list, "projectId">("cable_list"),
    router::sync_command<&cable_review, "cable">("cable_review"),
    router::sync_command<&cable_save, "projectId", "id", "expectedRevision", "cable">("cable_save"),
    router::sync_command<&cable_settings_save, "projectId", "settings">("cable_settings_save"),
    router::sync_command<&cable_type_delete, "id">("cable_type_delete"),
    router::sync_command<&cable_type_save, "cableType">("cable_type_save"),
    router::async_command<&cable_export_pdfs, "projectId", "files">("cable_export_pdfs"),
    router::async_command<&cable_save_pdf, "projectId", "pdf", "fileName">("cable_save_pdf"),
};

}  // namespace

// The span views a static table, so callers may keep it for the whole run.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::cable
