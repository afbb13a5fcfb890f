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

// `parts`: an array of PDF files, each an array of byte values.
router::Outcome invoke_merge_pdfs(router::Call& call) {
  const nlohmann::json* value = ARG(call.value("parts"));
  if (!value->is_array()) {
    return std::unexpected(router::Failure{
        call.argument_error("parts", json::msg::invalid_type(router::found_description(*value), "a sequence"))});
  }
  std::vector<ByteString> parts;
  parts.reserve(value->size());
  for (const auto& item : *value) {
    auto bytes = router::read_byte_string(item);
    if (!bytes) return std::unexpected(router::Failure{call.argument_error("parts", bytes.error())});
    parts.push_back(std::move(*bytes));
  }
  return router::reply(maintenance_merge_pdfs(call.app(), parts));
}

std::string merge_pdfs_params() { return "app,parts:v"; }

// `scope` and `format` are texts from short lists: any other text is refused with the arguments.
router::Outcome invoke_export_ite(router::Call& call) {
  const std::string project_id = ARG(call.text("projectId"));
  const std::string scope = ARG(call.text("scope"));
  if (scope != "zone" && scope != "project") {
    return std::unexpected(router::Failure{
        call.argument_error("scope", "unknown variant `" + scope + "`, expected `zone` or `project`")});
  }
  const std::string format = ARG(call.text("format"));
  if (format != "pdf" && format != "xlsx") {
    return std::unexpected(router::Failure{
        call.argument_error("format", "unknown variant `" + format + "`, expected `pdf` or `xlsx`")});
  }
  IteInputs inputs = ARG(call.record<IteInputs>("inputs"));
  std::optional<std::string> sheet_id = ARG(call.opt_text("sheetId"));
  std::optional<std::int64_t> version = ARG(call.opt_integer("version"));
  return router::reply(export_ite(call.app(), project_id, scope == "zone" ? ExportScope::Zone : ExportScope::Project,
                                  format == "pdf" ? ExportFormat::Pdf : ExportFormat::Xlsx, std::move(inputs),
                                  std::move(sheet_id), version));
}

std::string export_ite_params() { return "app,projectId:s,scope:s,format:s,inputs:v,sheetId:s?,version:i?"; }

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
    router::HandlerRow{"maintenance_merge_pdfs", true, &invoke_merge_pdfs, &merge_pdfs_params, true},
    router::async_command<&open_ite_maintenance, "inputs", "sheetId", "version">("open_ite_maintenance"),
    router::HandlerRow{"export_ite", true, &invoke_export_ite, &export_ite_params, false},
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::ite
