#pragma once
// The central account's service: browser sign-in (authorisation code with PKCE through a loopback listener),
// token renewal, the platform's session check, the offline permit, and the opening of the account's encrypted
// profile. Its commands live in commands/cloud.
//
// Secrets live in the native vault only (cloud/vault): the vault record of the account under its main name,
// "active:" + identity fingerprint naming the last account, "denied:" + main name once the platform revoked it,
// and "profile-key:" + profile identifier holding each profile's 32-byte database key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/app.hpp"
#include "cloud/account/settings.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

inline constexpr std::string_view kSignInBusyMessage = "Connexion déjà en cours";
inline constexpr std::string_view kSignInCancelledMessage = "Connexion annulée.";
inline constexpr std::string_view kSignInExpiredMessage =
    "Connexion expirée : aucune réponse du navigateur. Réessayez.";
inline constexpr std::string_view kBrowserMessage = "Impossible d’ouvrir le navigateur pour la connexion.";
inline constexpr std::string_view kSignInListenerMissingMessage =
    "Connexion impossible : l’écoute locale du retour du navigateur est indisponible (libqv_serve.so).";
inline constexpr std::string_view kSignInRefusedMessage =
    "Connexion refusée par le serveur d’identité. Réessayez ou contactez votre administrateur.";
inline constexpr std::string_view kReauthenticateMessage = "La session centrale doit être réauthentifiée.";
inline constexpr std::string_view kRevokedMessage = "Accès révoqué ou session refusée par la plateforme.";
inline constexpr std::string_view kInvalidReplyMessage = "Réponse centrale invalide";
inline constexpr std::string_view kServerUnavailableMessage =
    "Serveur indisponible : copies locales accessibles selon votre autorisation hors ligne";
inline constexpr std::string_view kIdentityUnreachableMessage =
    "Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées.";
inline constexpr std::string_view kInterruptedRenewalMessage =
    "Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.";
inline constexpr std::string_view kPermitUnboundMessage = "Autorisation hors ligne non liée à ce profil";
inline constexpr std::string_view kPermitSignatureMessage =
    "Autorisation hors ligne refusée : sa signature ne correspond pas à la clé des réglages centraux.";
inline constexpr std::string_view kPermitKeyMissingMessage =
    "Autorisation hors ligne invérifiable : aucune clé de vérification dans les réglages centraux.";
inline constexpr std::string_view kProfileKeyMissingMessage =
    "Clé du profil absente. Récupération requise ; aucun remplacement automatique.";
inline constexpr std::string_view kIdentityChangedMessage = "L’identité du profil a changé. Rouvrez le compte concerné.";
inline constexpr std::string_view kUnknownOrganizationMessage = "Organisation non attribuée à ce compte.";
inline constexpr std::string_view kPhotoRefusedMessage = "Photo refusée : une image JPEG est attendue.";
inline constexpr std::string_view kOtherAccountMessage = "Ce compte n’est pas celui de la session ouverte.";
// What the connection check tells of a state that refuses every command (our own wording).
inline constexpr std::string_view kBlockedRevokedMessage =
    "Accès révoqué par la plateforme : les commandes de ce poste sont refusées jusqu’à une nouvelle connexion au "
    "compte central que la plateforme accepte. Données conservées.";
inline constexpr std::string_view kBlockedUnboundMessage =
    "Espace central non ouvert sur ce poste : les commandes sont refusées jusqu’à l’ouverture de votre espace par la "
    "connexion au compte central. Données conservées.";
inline constexpr std::string_view kBlockedExpiredMessage =
    "Autorisation hors ligne expirée : les commandes de ce poste sont refusées jusqu’à son renouvellement par la "
    "plateforme, à une vérification de la connexion en ligne ou à une nouvelle connexion au compte central. Données "
    "conservées.";

// A profile a restart left closed, its ended offline authorisation not renewed because `identity` (the identity
// server, else the platform) did not answer: the renewal is tried again by itself, `wait` seconds on when that
// peer asked for a wait. Our own wording.
std::string blocked_renewal_message(bool identity, std::optional<std::int64_t> wait);

inline constexpr std::string_view kBlockedAccessMessage =
    "Autorisation des chantiers à synchroniser : les chantiers de ce poste sont refusés jusqu’à la prochaine "
    "synchronisation. Données conservées.";

// A 403 on the account's sessions, the platform's refusal of that list (our own wording).
inline constexpr std::string_view kSessionsForbiddenMessage =
    "Accès aux sessions de ce compte refusé par la plateforme. Les chantiers et les données conservées restent "
    "inchangés.";

inline constexpr std::string_view kRevokedFile = "access-revoked.lock";
inline constexpr std::string_view kStorageMarkerFile = ".storage-v1";
inline constexpr std::string_view kRecoveryMarkerFile = "encryption-recovery-v1";
inline constexpr std::string_view kProfileDatabaseFile = "quentrovia.sqlite";
// The longest wait for the browser's return.
inline constexpr int kSignInSeconds = 300;
// The offline authorisation counts as ending soon below this many seconds.
inline constexpr std::int64_t kExpiresSoonSeconds = 86'400;
// An offline permit that ends within this many seconds is renewed at the next session confirmed online, so that
// a workstation in use is never stopped at its permit's end.
inline constexpr std::int64_t kPermitRenewalSeconds = 3 * 86'400;

// ---- Services ------------------------------------------------------------------------------------------
// hex SHA-256 of api base, issuer, subject and organisation joined by zero bytes.
std::string profile_identifier(const CentralSettings& settings, std::string_view subject,
                               std::string_view organization);

// The sign-in listener's filter: refuses user information; allows the issuer's origin under its path, and the
// redirect origin with the path "/" exactly. An address of the redirect origin whose query is "cancel=1" sets
// `cancel` and is refused.
bool sign_in_navigation_allowed(std::string_view address, std::string_view issuer, std::string_view redirect,
                                bool& cancel);

// The local role of a central role: "PLATFORM_ADMIN" admin, "TECHNICIAN" technician, anything else reader.
std::string_view local_role_of(std::string_view central_role);

// The workstation's name sent when it registers as a device: COMPUTERNAME, else "PC Windows".
std::string device_label();

// Records a revocation by the platform: the guard is marked revoked, "access-revoked.lock" written in the
// profile's folder (`folder`, else the open profile's), the session generation moved on.
void write_revoked_marker(App& app, std::optional<std::filesystem::path> folder = std::nullopt);

}  // namespace qv::cloud
