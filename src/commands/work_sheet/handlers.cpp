// The work sheet commands as the router calls them.

#include "commands/work_sheet/handlers.hpp"

#include "commands/work_sheet/work_sheet.hpp"
#include "router/bind.hpp"

namespace qv::commands::work_sheet {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&work_sheet_list, "projectId">("work_sheet_list"),
    router::sync_command<&work_sheet_save, "projectId", "id", "expectedRevision", "doc">("work_sheet_save"),
    router::sync_command<&work_sheet_delete, "projectId", "id", "expectedRevision">("work_sheet_delete"),
    router::sync_command<&work_sheet_scan_import, "projectId", "name", "bytes">("work_sheet_scan_import"),
    router::sync_command<&work_sheet_scan_file, "projectId", "sourceId">("work_sheet_scan_file"),
    router::async_command<&work_sheet_save_file, "projectId", "bytes", "fileNameHint">("work_sheet_save_file"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::work_sheet
