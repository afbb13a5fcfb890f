// Peer addresses are the application's settings: nothing in the environment moves them.

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/signed_envelope.hpp"
#include "support/temp_dir.hpp"
#include "unit/reference_protocol/test_keys.hpp"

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

// The settings file of an installation: the documentary server and the administration at their addresses (plain
// http only to a loopback host, and only when the file allows it), the key that signs the catalogues.
TEST(PeerSettings, TheSettingsFileNamesThePeersAndTheCatalogueKey) {
  qv::test::TempDir dir;
  const auto write = [&](const std::string& text) { std::ofstream(dir.path() / "peer-settings.json") << text; };
  auto none = qv::platform::read_peer_settings(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const std::string pem = qv::reference_protocol::test::TestKey().public_pem();
  nlohmann::json file = {{"documentaryBase", "http://127.0.0.1:4000/"}, {"administrationBase", "https://admin.example"},
                         {"catalogKey", pem}, {"allowLoopbackHttp", true}, {"ignored", 1}};
  write(file.dump());
  auto read = qv::platform::read_peer_settings(dir.path());
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->documentary_base, "http://127.0.0.1:4000");
  EXPECT_EQ((*read)->administration_base, "https://admin.example");
  EXPECT_EQ(qv::platform::catalog_key_pem(**read), pem);
  EXPECT_EQ((*read)->weather_base, "https://api.open-meteo.com");
  // Without a key of its own, the build's.
  EXPECT_EQ(qv::platform::catalog_key_pem(qv::platform::PeerSettings{}), qv::reference_protocol::embedded_catalog_key_pem());

  const nlohmann::json refused[] = {
      {{"documentaryBase", "http://127.0.0.1:4000"}},
      {{"documentaryBase", "http://peer.example"}, {"allowLoopbackHttp", true}},
      {{"documentaryBase", "https://user@peer.example"}},
      {{"documentaryBase", "ftp://peer.example"}},
      {{"administrationBase", 12}},
      {{"catalogKey", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"}},
      {{"allowLoopbackHttp", "yes"}},
      nlohmann::json::array(),
  };
  for (const auto& r : refused) {
    write(r.dump());
    auto got = qv::platform::read_peer_settings(dir.path());
    ASSERT_FALSE(got) << r.dump();
    EXPECT_TRUE(got.error().starts_with("peer-settings.json invalide")) << got.error();
  }
  write("{pas du json");
  EXPECT_FALSE(qv::platform::read_peer_settings(dir.path()));
}

}  // namespace

}  // namespace unit_platform_peers
