#pragma once
// The base addresses of the outside services the program talks to, with their real defaults.
// Each may be changed through an environment variable read once at start-up (tests and staging
// point them at other hosts); the trust store may be narrowed to one CA bundle the same way.
// Plain "http" is accepted only for loopback hosts (see http_client.hpp), whatever is set here.

#include <string>

namespace qv {
struct App;
}

namespace qv::net {

struct PeerSettings {
  // The maker's documentary server (references, procedures, map proxy).  QUENTROVIA_DOCUMENTARY_URL
  std::string documentary_base = "https://references.quentrovia.fr";
  // Open-Meteo forecast.  QUENTROVIA_WEATHER_URL
  std::string weather_base = "https://api.open-meteo.com";
  // BigDataCloud reverse geocoding.  QUENTROVIA_GEOCODING_URL
  std::string geocoding_base = "https://api.bigdatacloud.net";
  // The shared-map export endpoint ("/maps/d/kml").  QUENTROVIA_MAP_EXPORT_URL
  std::string map_export_base = "https://www.google.com";
  // Shared-map links name this host or "www." + it; redirects stay under it.  QUENTROVIA_MAP_DOMAIN
  std::string map_domain = "google.com";
  // The map provider's user-content domain, also accepted in redirects.  QUENTROVIA_MAP_CONTENT_DOMAIN
  std::string map_user_content_domain = "googleusercontent.com";
  // The public map site whose search and directions links may be opened.  QUENTROVIA_MAP_SITE_URL
  std::string map_site_origin = "https://www.google.com";
  // When set, the only CA bundle trusted (instead of the system's).  QUENTROVIA_CA_FILE
  std::string ca_file;
};

// The defaults with the environment's overrides; read once per process.
const PeerSettings& process_peer_settings();

// The settings of `app` (its own when set, else the process's).
const PeerSettings& peers_of(const App& app);

}  // namespace qv::net
