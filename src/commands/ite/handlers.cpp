// The ITE sheet commands as the router calls them.

#include "commands/ite/handlers.hpp"

#include "commands/ite/export.hpp"
#include "commands/ite/ite.hpp"
#include "commands/ite/maintenance.hpp"
#include "router/bind.hpp"
#include "platform/window/page_script.hpp"
#include "router/bytes.hpp"

namespace qv::commands::ite {
namespace {

// The calling window is taken before the bytes: without a window (serve, ipc) nothing else is read.
router::Outcome invoke_print_ite(router::Call& call) {
  if (!platform::has_page_script_runner()) return std::unexpected(router::Failure{std::string(kNoWindowText)});
  const nlohmann::json* value = ARG(call.value("bytes"));
  auto bytes = router::read_byte_string(*value);
  if (!bytes) return std::unexpected(router::Failure{call.argument_error("bytes", bytes.error())});
  return router::reply(print_ite(*bytes));
}

std::string print_ite_params() { return "bytes:v"; }

const router::HandlerRow kHandlers[] = {
    router::sync_command<&attach_ite_sheet, "id", "revision", "projectId">("attach_ite_sheet"),
    router::sync_command<&calculate_ite, "inputs">("calculate_ite"),
    router::sync_command<&delete_ite_sheet, "projectId", "id", "revision">("delete_ite_sheet"),
    router::sync_command<&delete_ite_version, "projectId", "id", "version">("delete_ite_version"),
    router::sync_command<&get_ite_sheet, "id">("get_ite_sheet"),
    router::sync_command<&ite_versions, "id">("ite_versions"),
    router::sync_command<&list_ite_sheets, "projectId">("list_ite_sheets"),
    router::HandlerRow{"print_ite", false, &invoke_print_ite, &print_ite_params, true},
    router::sync_command<&reset_ite_project, "projectId">("reset_ite_project"),
    router::sync_command<&save_ite_sheet, "id", "revision", "inputs", "snapshot">("save_ite_sheet"),
    router::sync_command<&set_ite_completed, "id", "revision", "completed">("set_ite_completed"),
    router::async_command<&maintenance_ite_focus, "identification", "releves", "focus">("maintenance_ite_focus"),
    router::async_command<&maintenance_ite_render, "identification", "releves", "format", "logo">(
        "maintenance_ite_render"),
    router::async_command<&maintenance_merge_pdfs, "parts">("maintenance_merge_pdfs"),
    router::async_command<&open_ite_maintenance, "inputs", "sheetId", "version">("open_ite_maintenance"),
    router::async_command<&export_ite, "projectId", "scope", "format", "inputs", "sheetId", "version">("export_ite"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::ite
