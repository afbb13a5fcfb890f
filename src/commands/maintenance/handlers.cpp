// The maintenance sheet commands as the router calls them.

#include "commands/maintenance/handlers.hpp"

#include "commands/maintenance/exports.hpp"
#include "commands/maintenance/maintenance.hpp"
#include "router/bind.hpp"

namespace qv::commands::maintenance {
namespace {

// The quoted argument names follow the function's parameters after the app, in order: for
// maintenance_save_pdf, "projectId", "pdf" and "fileName" feed project_id, pdf and file_name.
// Reordering either side alone would bind the wrong values. The three exports, which wait on a
// save dialog, are bound as async commands; the others are sync.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&maintenance_list, "projectId">("maintenance_list"),
    router::sync_command<&maintenance_save, "projectId", "id", "expectedRevision", "sheet">("maintenance_save"),
    router::sync_command<&maintenance_delete, "projectId", "id", "expectedRevision">("maintenance_delete"),
    router::sync_command<&maintenance_history, "projectId", "id">("maintenance_history"),
    router::sync_command<&maintenance_settings_save, "projectId", "settings">("maintenance_settings_save"),
    router::async_command<&maintenance_export_pdfs, "projectId", "files">("maintenance_export_pdfs"),
    router::async_command<&maintenance_save_pdf, "projectId", "pdf", "fileName">("maintenance_save_pdf"),
    router::async_command<&maintenance_save_xlsx, "projectId", "files">("maintenance_save_xlsx"),
};

}  // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::maintenance
