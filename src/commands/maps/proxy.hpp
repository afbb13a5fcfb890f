#pragma once
// The map services of the UI: the embedding key, place suggestions and place details asked of the
// documentary server's map proxy on behalf of the signed-in central account; the computer's location
// (refused on this platform); and opening a search or directions link of the public map site.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "domain/poisonable.hpp"
#include "app/app.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::maps {

inline constexpr std::string_view kNoConnectionMessage = "Google Maps indisponible : une connexion est nécessaire.";
inline constexpr std::string_view kInvalidReplyMessage = "Réponse Google Maps invalide.";
inline constexpr std::string_view kSessionExpiredMessage = "Google Maps : session expirée, reconnectez votre compte.";
inline constexpr std::string_view kPlatformOutdatedMessage = "Google Maps : la plateforme n’est pas encore à jour.";
inline constexpr std::string_view kNotConfiguredMessage = "Google Maps n’est pas encore configuré sur la plateforme.";
inline constexpr std::string_view kNoAnswerMessage =
    "Google Maps n’a pas répondu. Réessayez ou saisissez l’adresse à la main.";
inline constexpr std::string_view kKeyUnavailableMessage = "Clé indisponible.";
inline constexpr std::string_view kLocateMessage =
    "La localisation de l’ordinateur n’est disponible que sur macOS : collez un lien Google Maps.";
inline constexpr std::string_view kInvalidLinkMessage = "Lien Google Maps invalide.";
inline constexpr std::string_view kOpenFailedMessage = "Ouverture de Google Maps impossible.";

inline constexpr std::uint64_t kReplyLimit = 262'144;
inline constexpr std::size_t kLinkMaxBytes = 600;

using EmbedKeyCache = PoisonableMutex<std::optional<std::string>>;
// The process's key: fetched once, kept for the life of the process.
EmbedKeyCache& embed_key_cache();

// The message for a reply status other than 200.
std::string_view maps_error_message(long status);

// POST of `body` to the proxy path, after the local guards and with the central session's credentials.
Result<nlohmann::json> maps_platform_post(App& app, std::string_view path, const nlohmann::json& body);

Result<std::string> maps_embed_key(App& app, EmbedKeyCache& cache);
Result<nlohmann::json> maps_autocomplete(App& app, std::string_view input, std::string_view session_token,
                                         const std::optional<std::string>& region);
Result<nlohmann::json> maps_place(App& app, std::string_view place_id, std::string_view session_token);
Status open_map_url(App& app, std::string_view url);
// The embed key through the process's cache.
Result<std::string> maps_embed_key_cached(App& app);
// Locating the device is not offered on this platform: answers why.
Status maps_locate(App& app);


}  // namespace qv::commands::maps
