#pragma once
// A plan rendered by the page (PDF or SVG), written where the user chooses in the save dialog.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "domain/app_error.hpp"
#include "router/bind.hpp"

namespace qv::commands::geo {

inline constexpr std::string_view kBadExportMessage = "Export PDF ou SVG invalide.";
inline constexpr std::string_view kExportWriteFailedMessage = "Impossible d’écrire l’export.";
inline constexpr std::size_t kMaxExportBytes = 20'000'000;

// "pdf" or "svg" when the name's extension (exact, lower case) admits these bytes; empty otherwise.
std::string_view export_kind(std::string_view path, std::span<const std::uint8_t> bytes);

// The page's path only proposes a file name: the file written is the one the user picks in the dialog,
// replaced as a whole. Answers null, also when the dialog is cancelled.
Result<nlohmann::json> geo_export(AppState& state, router::Handle handle, std::string project_id, std::string path,
                                  std::vector<std::uint8_t> bytes);

}  // namespace qv::commands::geo
