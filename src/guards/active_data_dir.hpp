#pragma once
// The data folder of the profile in use: the open central profile's folder while the central guard is armed
// (after the central check), else the application data folder.

#include <filesystem>
#include <string_view>

#include "app/app.hpp"
#include "domain/app_error.hpp"

namespace qv::guards {

inline constexpr std::string_view kNoCentralProfileMessage = "Aucun profil central ouvert";

Result<std::filesystem::path> active_data_dir(const App& app);

}  // namespace qv::guards
