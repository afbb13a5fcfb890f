#pragma once
// The sync status list: every open operation of a reachable project in queue order, with its status, its
// last receipt and, for a file the platform refused as purged, the French hint of what the file repairs will
// do with it. Read only; `business_sync_status` adds the conflicts and the awaiting restores.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::cloud::sync {

inline constexpr std::string_view kHintNoActiveDocument =
    "Aucun document actif ne référence ce fichier sur cet appareil. Sa suppression doit être confirmée par le "
    "serveur avant de retirer cet ancien envoi.";
inline constexpr std::string_view kHintReceivedVersion =
    "Ce fichier est aussi référencé par une version déjà reçue du serveur. La réparation automatique est suspendue "
    "pour préserver cette version.";
inline constexpr std::string_view kHintUnsentPlan =
    "Ce fichier est aussi utilisé par un plan en attente de synchronisation. La réparation automatique est "
    "suspendue pour préserver cet envoi.";
inline constexpr std::string_view kHintNoLocalCopy =
    "La copie complète du fichier est absente de cet appareil. Les saisies sont conservées ; le fichier doit être "
    "récupéré avant de reprendre l’envoi.";
inline constexpr std::string_view kHintLocalCopy =
    "La copie locale est disponible. La prochaine synchronisation préparera un nouvel envoi, sans rétablir le "
    "document supprimé.";
inline constexpr std::string_view kHintOtherSize =
    "La taille de la copie locale ne correspond pas au fichier attendu. Aucun remplacement automatique n’est "
    "effectué.";

// {"operations": […]}.
Result<nlohmann::json> list_sync_status(database::Connection& conn, const Clock& clock = system_clock());

// The hint of a refused file operation (the empty text for another kind).
Result<std::string> sync_repair_hint(database::Connection& conn, std::string_view operation_id);

}  // namespace qv::cloud::sync
