#pragma once
// Saving and restoring the database key of the open central profile as a recovery key file.
//
// Export writes one new ".qvkey" file where the user chooses in the save dialog, never inside the profile's
// folder and never over an existing file. Restore reads one in the open dialog and puts the key back in the
// native vault, only while the key is missing there, and only after the platform confirmed the account, the
// device and the organisation online; the candidate key must open the profile's ".storage-v1" and its
// database before it is written. Both answer true, false when the dialog was cancelled, or the error.

#include <string>
#include <string_view>

#include "app/app.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::cloud {

inline constexpr std::string_view kNoEncryptedProfileMessage = "Profil chiffré absent";
inline constexpr std::string_view kExportSessionChangedMessage = "Session modifiée pendant l’export";
inline constexpr std::string_view kKeepOutsideMessage = "Conservez le fichier .qvkey hors du profil à protéger";
inline constexpr std::string_view kRestoreSignInMessage =
    "Connectez-vous en ligne et choisissez l’organisation avant de restaurer sa clé";
inline constexpr std::string_view kDeviceRevokedMessage = "Appareil révoqué : restauration d’accès interdite";
inline constexpr std::string_view kOnlineRequiredMessage = "Récupération de clé : connexion centrale obligatoire";
inline constexpr std::string_view kChooseOrganizationMessage = "Choisissez une organisation";
inline constexpr std::string_view kKnownRevocationMessage = "Révocation connue : données conservées, accès refusé";
inline constexpr std::string_view kNoCompleteProfileMessage =
    "Profil chiffré complet absent. Conservez les fichiers pour une récupération opérateur.";
inline constexpr std::string_view kKeyPresentMessage = "La clé existe déjà : aucun remplacement automatique";
inline constexpr std::string_view kKeyMismatchMessage = "La clé ne correspond pas au profil";
inline constexpr std::string_view kRestoreCancelledMessage = "Restauration annulée";
inline constexpr std::string_view kRecoveryFileName = "quentrovia-profile.qvkey";

// The phrase is wiped once used.
Result<bool> cloud_key_export(App& app, std::string phrase);
Result<bool> cloud_key_restore(App& app, std::string phrase);

}  // namespace qv::commands::cloud
