#pragma once
// `map_kml_load`: a KML document for the project map, from a shared online map (its export endpoint)
// or from a .kml/.kmz file of the workstation. No session, no database: a file read or one download.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "platform/peers.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::maps {

inline constexpr std::string_view kConnectionImpossibleMessage = "Connexion impossible.";
inline constexpr std::string_view kMapUnreachableOfflineMessage =
    "Carte injoignable : une connexion internet est nécessaire.";
inline constexpr std::string_view kMapNotSharedMessage =
    "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).";
inline constexpr std::string_view kMapTooLargeMessage = "Carte trop volumineuse (20 Mo au plus).";
inline constexpr std::string_view kMapUnreachableMessage = "Carte injoignable.";
inline constexpr std::string_view kChooseFileMessage = "Choisissez un fichier .kml ou .kmz.";
inline constexpr std::string_view kFileNotFoundMessage = "Fichier introuvable.";
inline constexpr std::string_view kFileUnreadableMessage = "Fichier illisible.";
inline constexpr std::string_view kKmlNotUtf8Message = "KML illisible (UTF-8 attendu).";
inline constexpr std::string_view kKmzUnreadableMessage = "Fichier KMZ illisible.";
inline constexpr std::string_view kNoKmlLayerMessage = "Aucun calque KML dans ce fichier KMZ.";
inline constexpr std::string_view kKmlTooLargeMessage = "KML trop volumineux.";

// Every input is bounded at 20 MiB.
inline constexpr std::uint64_t kKmlMaxBytes = 20'971'520;
// The exchange with the export endpoint, redirects included.
inline constexpr int kDownloadSeconds = 30;
// URLs requested in one exchange before redirects stop being followed (the first one included).
inline constexpr std::size_t kMaxRequestedUrls = 4;

// "Lien non reconnu : collez le lien d’une carte Google My Maps (<domain>/maps/d/…?mid=…)."
std::string link_not_recognised_message(const platform::PeerSettings& peers);

// The map identifier of an "https" shared-map link of the provider's host, or none.
std::optional<std::string> parse_shared_map_link(std::string_view link, const platform::PeerSettings& peers);

// Whether a redirect of the export exchange is followed.
bool shared_map_redirect_policy(std::string_view target, const std::vector<std::string>& requested,
                                const platform::PeerSettings& peers);

// The KML text of a file's or a download's bytes: plain UTF-8 KML, or a KMZ (ZIP) archive whose
// KML entry is "doc.kml", else the shortest name ending in ".kml".
Result<std::string> kml_text_from_bytes(std::string_view bytes);

// Answered as {"kml":…,"source":…}.
struct KmlDocument {
  std::string kml;
  std::string source;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("KmlDocument", field("kml", &KmlDocument::kml), field("source", &KmlDocument::source));
  }
};

Result<KmlDocument> map_kml_load(const platform::PeerSettings& peers, std::string_view source);



}  // namespace qv::commands::maps
