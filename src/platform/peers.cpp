#include "platform/peers.hpp"

#include <cstdlib>

#include "app/app.hpp"

namespace qv::net {
namespace {

void override_from(const char* variable, std::string& value) {
  if (const char* v = std::getenv(variable); v && *v) value = v;
}

}  // namespace

const PeerSettings& process_peer_settings() {
  static const PeerSettings settings = [] {
    PeerSettings s;
    override_from("QUENTROVIA_DOCUMENTARY_URL", s.documentary_base);
    override_from("QUENTROVIA_WEATHER_URL", s.weather_base);
    override_from("QUENTROVIA_GEOCODING_URL", s.geocoding_base);
    override_from("QUENTROVIA_MAP_EXPORT_URL", s.map_export_base);
    override_from("QUENTROVIA_MAP_DOMAIN", s.map_domain);
    override_from("QUENTROVIA_MAP_CONTENT_DOMAIN", s.map_user_content_domain);
    override_from("QUENTROVIA_MAP_SITE_URL", s.map_site_origin);
    override_from("QUENTROVIA_CA_FILE", s.ca_file);
    return s;
  }();
  return settings;
}

const PeerSettings& peers_of(const App& app) { return app.peers ? *app.peers : process_peer_settings(); }

}  // namespace qv::net
