#pragma once
// The recovery of the former local profile's companies into the open central profile.

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "commands/companies/logos_dir.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::companies {

inline constexpr std::string_view kRecoveryCentralMessage = "Profil central requis";
inline constexpr std::string_view kRecoveryAdminMessage = "Récupération réservée à l’administrateur";
inline constexpr std::string_view kRecoverySourceLinkMessage = "Base source symbolique refusée";
inline constexpr std::string_view kRecoveryFolderLinkMessage = "Dossier symbolique refusé";
inline constexpr std::string_view kRecoveryDiffersMessage =
    "Une entreprise déjà présente diffère de la source. Aucun remplacement automatique.";
inline constexpr std::string_view kRecoveryNameTakenMessage =
    "Une entreprise du même nom existe déjà. Aucun doublon créé ; rapprochement explicite nécessaire.";
inline constexpr std::string_view kRecoveryLogoAlteredMessage = "Logo historique altéré";

// Answers the number of companies inserted; copies the profile database first, only when there are some.
Result<nlohmann::json> cloud_recover_companies(App& app);

}  // namespace qv::commands::companies
