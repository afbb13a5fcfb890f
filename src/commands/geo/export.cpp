#include "commands/geo/export.hpp"

#include "commands/geo/geo.hpp"
#include "domain/file_name.hpp"
#include "guards/scope.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::geo {
namespace {

// What a plan's export is called when the page sent no usable name.
constexpr std::string_view kExportFallbackName = "Plan";

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view head) {
  if (bytes.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(head[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view export_kind(std::string_view path, std::span<const std::uint8_t> bytes) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || bytes.size() > kMaxExportBytes) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (ext == "pdf" && begins_with(bytes, "%PDF-")) return "pdf";
  // A drawing begins with its root element: the page writes no declaration or comment before it.
  if (ext == "svg" && begins_with(bytes, "<svg")) return "svg";
  return {};
}

Result<nlohmann::json> geo_export(AppState& state, router::Handle handle, std::string project_id, std::string path,
                                  std::vector<std::uint8_t> bytes) {
  {
    // The Store is held for the checks only: the dialog may stay open while other commands run.
    auto scope = TRY(guards::enter(state));
    TRY(require_project(scope.conn(), project_id, scope.clock()));
  }
  const std::string_view kind = export_kind(path, bytes);
  if (kind.empty()) return fail(AppError::validation(kBadExportMessage));
  if (!handle.app) return fail(AppError::validation(kUnavailableMessage));
  platform::SaveDialogRequest request;
  request.title = "Exporter la situation";
  request.filter_name = kind == "pdf" ? "Document PDF" : "Dessin SVG";
  request.extensions = {std::string(kind)};
  // The exports' name rule: no hidden file, no folder's name, nothing blank.
  request.proposed_name = export_file_name(last_component(path), kExportFallbackName, kind);
  // The chosen path, or null when the dialog was cancelled: the screen tells the two apart.
  auto saved =
      TRY(platform::save_with_dialog(platform::save_dialog_of(*handle.app), request, bytes, kExportWriteFailedMessage));
  return saved ? nlohmann::json(*saved) : nlohmann::json(nullptr);
}

}  // namespace qv::commands::geo
