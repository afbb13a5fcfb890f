#pragma once
// The folder of company logos, shared by the company commands and the safety documents that show them.

#include <filesystem>
#include <string_view>

#include "domain/app_error.hpp"
#include "app/app.hpp"

namespace qv::commands::companies {

inline constexpr std::string_view kLogosDirMessage = "Dossier des logos indisponible.";

// "company-logos" in the per-user application data directory; neither created nor checked here.
Result<std::filesystem::path> company_logos_dir(const App& app);

}  // namespace qv::commands::companies
