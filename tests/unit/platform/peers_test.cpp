// Peer addresses are the application's settings: nothing in the environment moves them.

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "platform/peers.hpp"

namespace unit_platform_peers {
namespace {

TEST(PeerSettings, TheEnvironmentRedirectsNoPeerAndReplacesNoTrustStore) {
  // Names that once redirected the traffic; the documentary server receives the central device proof.
  const char* const names[] = {"QUENTROVIA_DOCUMENTARY_URL", "QUENTROVIA_WEATHER_URL", "QUENTROVIA_GEOCODING_URL",
                           "QUENTROVIA_MAP_EXPORT_URL", "QUENTROVIA_MAP_DOMAIN", "QUENTROVIA_MAP_CONTENT_DOMAIN",
                           "QUENTROVIA_MAP_SITE_URL", "QUENTROVIA_CA_FILE"};
  for (const char* name : names) ::setenv(name, "https://attacker.example", 1);

  const qv::App app;
  const qv::platform::PeerSettings& peers = qv::platform::peers_of(app);
  EXPECT_EQ(peers.documentary_base, "https://references.quentrovia.fr");
  EXPECT_EQ(peers.weather_base, "https://api.open-meteo.com");
  EXPECT_EQ(peers.geocoding_base, "https://api.bigdatacloud.net");
  EXPECT_EQ(peers.map_export_base, "https://www.google.com");
  EXPECT_EQ(peers.map_domain, "google.com");
  EXPECT_EQ(peers.map_user_content_domain, "googleusercontent.com");
  EXPECT_EQ(peers.map_site_origin, "https://www.google.com");
  EXPECT_EQ(peers.ca_file, "");

  // The one way in: the settings the application is given.
  qv::platform::PeerSettings fake;
  fake.documentary_base = "http://127.0.0.1:9";
  qv::App with_fake;
  with_fake.peers = &fake;
  EXPECT_EQ(qv::platform::peers_of(with_fake).documentary_base, "http://127.0.0.1:9");
  for (const char* name : names) ::unsetenv(name);
}

}  // namespace

}  // namespace unit_platform_peers
