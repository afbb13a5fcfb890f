#pragma once
// What the sync engine asks of the geo source files through the kinds' rows: whether the platform holds a
// whole file (a record naming it waits until it does), and the hint the status list gives beside a chunk the
// platform refused because the file's identity was purged there.

#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "protocol/envelope.hpp"

namespace qv::commands::geo {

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

// Whether the platform holds the whole file (source id, hash) in the operation's project: every chunk
// accepted, in order, of this file, and joining into bytes of its hash — or, for lightened states, the local
// copy of that hash.
Result<bool> file_on_platform(database::Connection& conn, const protocol::Operation& operation,
                              const protocol::Uuid& source, std::string_view hash);

// The hint of a refused file chunk: what the file repairs will do with it.
Result<std::string> source_repair_hint(database::Connection& conn, const protocol::Operation& operation);

}  // namespace qv::commands::geo
