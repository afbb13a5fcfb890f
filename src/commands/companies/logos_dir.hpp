#pragma once
// The folder of company logos, shared by the company commands and the safety documents that show them.

#include <filesystem>
#include <string_view>

#include "domain/app_error.hpp"
#include "app/app.hpp"

namespace qv::commands::companies {

inline constexpr std::string_view kLogosDirMessage = "Dossier des logos indisponible.";

// The data folder of the open profile: the central profile's folder while one is open, the application
// data directory otherwise.
Result<std::filesystem::path> profile_data_dir(const App& app);

// "company-logos" in the data folder of the open profile; neither created nor checked here. Validation
// kLogosDirMessage when that folder cannot be resolved.
Result<std::filesystem::path> company_logos_dir(const App& app);

}  // namespace qv::commands::companies
