#pragma once
// The anomaly register "Suivi FA" as an Excel workbook: exported to a file the user chooses, imported back
// as new sheets.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::fiches_anomalie {

// A register file is read whole: 20 MiB at most.
inline constexpr std::uintmax_t kMaxRegisterFileBytes = 20'971'520;

// The path written, or null when the dialog was closed.
Result<nlohmann::json> fa_export_excel(App& app, std::string project_id, std::optional<std::string> register_class);

// {"imported","invalid","skipped"}.
Result<nlohmann::json> fa_import_excel(AppState& state, std::string project_id, std::string path);

}  // namespace qv::commands::fiches_anomalie
