#include "platform/peers.hpp"

#include "app/app.hpp"

namespace qv::platform {

const PeerSettings& default_peer_settings() {
  static const PeerSettings settings;
  return settings;
}

const PeerSettings& peers_of(const App& app) { return app.peers ? *app.peers : default_peer_settings(); }

}  // namespace qv::platform
