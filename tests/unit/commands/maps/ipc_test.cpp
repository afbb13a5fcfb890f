// The map, shared-map, map-platform and weather commands through the ipc front: in the built program for what
// needs no peer, and on the program's own start-up inside the test process where loopback peers stand in
// for the outside services.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "fakes/documentary_maps.hpp"
#include "fakes/map_export.hpp"
#include "fakes/test_ca.hpp"
#include "fakes/weather_services.hpp"
#include "platform/opener.hpp"
#include "platform/peers.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_maps_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;
using qv::test::TempDir;

// Sends requests by command name and compares the JSON replies, which come back in request order,
// so each test picks a reply by its position. Two tests go through run_ipc on a temporary
// directory, and two runs over one directory share the stored data. The others start InProcessIpc,
// hang their fakes on ipc.app as raw pointers and then run the requests. A success is an object
// holding "ok"; a refusal is compared whole with the code and French message that failure()
// builds.
json failure(const char* code, const char* message) { return {{"error", {{"code", code}, {"message", message}}}}; }

// Input of create_admin in its positional array form. The username and password must stay equal to
// those login() sends, because a later run over the same directory signs in with them.
const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
json login() { return req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}); }

// A triangle with two sides of 0.1 degree: twice its area is about 0.01, so it has a surface. The
// author and date are values a caller has no say in; the save test checks that this createdAt does
// not come back.
json zone(const char* title) {
  return {{"kind", "zone"},
          {"title", title},
          {"coordinates", json::array({json::array({2.0, 48.0}), json::array({2.1, 48.0}), json::array({2.1, 48.1})})},
          {"createdBy", "ignoré"},
          {"createdAt", "2000-01-01T00:00:00Z"}};
}

TEST(MapsIpc, FeaturesAreSavedAndListedByTheProgram) {
  // Both runs below use this directory, which is how the second finds the administrator and the
  // project stored by the first.
  TempDir dir("maps-ipc");
  auto first = qv::test::run_ipc(
      dir.path(), {req("create_admin", {{"input", kAdmin}}),
                   req("save_project", {{"input", json::array({nullptr, 7, "Poste 12", "N-1", nullptr, "active",
                                                               json::object()})}})});
  ASSERT_TRUE(first.replies[1].contains("ok")) << first.lines[1];
  // The answer is the bare project id. The conversion throws if "ok" holds anything but a JSON
  // string.
  const std::string project = first.replies[1]["ok"];

  json flat = zone("Plate");
  // Three points on one line enclose nothing, so the shape is well formed but the record is
  // refused.
  flat["coordinates"] = json::array({json::array({0, 0}), json::array({1, 1}), json::array({2, 2})});
  // Order matters: the flat zone and the good one both expect revision 0, so the good one succeeds
  // only if the refused save left the revision alone. Reply 0 belongs to the login.
  auto r = qv::test::run_ipc(
      dir.path(), {login(),
                   req("map_features_list", {{"projectId", project}}),                                        // 1
                   req("map_feature_save", {{"projectId", project}, {"expectedRevision", 0}, {"event", flat}}),  // 2
                   req("map_feature_save", {{"projectId", project}, {"expectedRevision", 0}, {"event", zone("Zone")}}),
                   req("map_features_list", {{"projectId", project}}),                                        // 4
                   req("map_features_list", {{"projectId", "22222222-2222-4222-8222-222222222222"}})});
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  EXPECT_EQ(r.replies[1]["ok"]["items"], json::array());
  EXPECT_EQ(r.replies[1]["ok"]["canManage"], true);
  // The record's own phrase, "zone sans surface", wrapped in a prefix and a full stop for the
  // user.
  EXPECT_EQ(r.replies[2], failure("Validation", "Repère incomplet : zone sans surface."));
  ASSERT_TRUE(r.replies[3].contains("ok")) << r.lines[3];
  const json saved = r.replies[3]["ok"];
  EXPECT_EQ(saved["revision"], 1);
  EXPECT_EQ(saved["event"]["title"], "Zone");
  EXPECT_NE(saved["event"]["createdAt"], "2000-01-01T00:00:00Z");  // the program's clock, not the caller's
  ASSERT_TRUE(r.replies[4].contains("ok")) << r.lines[4];
  // One item, not two: the refused zone was not stored.
  ASSERT_EQ(r.replies[4]["ok"]["items"].size(), 1u) << r.lines[4];
  EXPECT_EQ(r.replies[4]["ok"]["items"][0]["id"], saved["id"]);
  // Another project's list does not hold this one's feature.
  EXPECT_EQ(r.replies[5]["ok"]["items"], json::array()) << r.lines[5];
}

TEST(MapsIpc, LocalKmlFilesAndTheLinksThatNeedNoPeer) {
  TempDir dir("kml-ipc");
  const std::string kml = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document/></kml>)";
  std::ofstream(dir.path() / "Carte.kml", std::ios::binary) << kml;
  // The same bytes as Carte.kml under another extension, so the refusal below can come only from
  // the name.
  std::ofstream(dir.path() / "carte.txt", std::ios::binary) << kml;
  // The bound as a figure: 20,971,520 bytes load, one more does not.
  {
    // The inner block closes the stream, so the whole file is on disk before the program reads it.
    std::ofstream big(dir.path() / "limite.kml", std::ios::binary);
    big << std::string(20'971'520, 'a');
  }
  {
    std::ofstream big(dir.path() / "trop.kml", std::ios::binary);
    big << std::string(20'971'521, 'a');
  }
  // No account is created in this run: the file loads answer without one.
  auto r = qv::test::run_ipc(dir.path(), {req("map_kml_load", {{"source", (dir.path() / "Carte.kml").string()}}),
                                          req("map_kml_load", {{"source", (dir.path() / "carte.txt").string()}}),
                                          req("map_kml_load", {{"source", (dir.path() / "limite.kml").string()}}),
                                          req("map_kml_load", {{"source", (dir.path() / "trop.kml").string()}}),
                                          req("maps_locate"),
                                          req("maps_open", {{"url", "https://exemple.fr/maps/search/?api=1&query=x"}}),
                                          req("maps_embed_key")});
  // The source shown to the user is the file name, without its directory.
  EXPECT_EQ(r.replies[0], json({{"ok", {{"kml", kml}, {"source", "Carte.kml"}}}}));
  EXPECT_EQ(r.replies[1], failure("Validation", "Choisissez un fichier .kml ou .kmz."));
  ASSERT_TRUE(r.replies[2].contains("ok"));
  EXPECT_EQ(r.replies[2]["ok"]["kml"].get<std::string>().size(), 20'971'520u);
  EXPECT_EQ(r.replies[3], failure("Validation", "Carte trop volumineuse (20 Mo au plus)."));
  EXPECT_EQ(r.replies[4], failure("Validation",
                                  "La localisation de l’ordinateur n’est disponible que sur macOS : collez un lien "
                                  "Google Maps."));
  // Path and query have the form accepted in the proxy test below; the host alone makes this link
  // invalid.
  EXPECT_EQ(r.replies[5], failure("Validation", "Lien Google Maps invalide."));
  // No central account in this build: the platform proxy is not reached.
  EXPECT_TRUE(r.replies[6].contains("error")) << r.lines[6];
}

// Plays a signed-in central account without any exchange. The first value is the token expected
// after "Bearer " in the requests the fake server records.
class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil"};
  }
};

// Notes each address and reports success, so no browser starts and the test can tell exactly what
// was opened.
class RecordingOpener : public qv::platform::Opener {
 public:
  bool open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return true;
  }
  std::vector<std::string> opened;
};

TEST(MapsIpc, PlatformProxyAndMapLinksAgainstTheLoopbackServer) {
  // The server, settings, session and opener are declared before ipc so that they are destroyed
  // after it: the app holds plain pointers to them.
  qv::fakes::DocumentaryMaps server;
  server.set("/v1/maps/embed-key", {200, R"({"key":"AIza-test"})"});
  server.set("/v1/maps/place", {200, R"({"result":{"name":"Gare"}})"});
  server.set("/v1/maps/autocomplete", {401, "{}"});
  qv::platform::PeerSettings peers;
  peers.documentary_base = server.url();
  FixedCentralSession sessions;
  RecordingOpener opener;

  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  ipc.app.peers = &peers;
  ipc.app.central_sessions = &sessions;
  ipc.app.opener = &opener;
  const std::string search = "https://www.google.com/maps/search/?api=1&query=gare";
  // The last request adds a space and a letter to a link that is otherwise accepted, which is
  // enough to refuse it.
  auto r = ipc.run({req("create_admin", {{"input", kAdmin}}), req("maps_embed_key"),
                    req("maps_place", {{"placeId", "lieu"}, {"sessionToken", "jeton"}}),
                    req("maps_autocomplete", {{"input", "gare"}, {"sessionToken", "s"}, {"region", "FR"}}),
                    req("maps_open", {{"url", search}}), req("maps_open", {{"url", search + " x"}})});
  // The key is taken out of the server's {"key": …} object and returned as bare text, while the
  // place answer below keeps its shape.
  EXPECT_EQ(r[1], json({{"ok", "AIza-test"}}));
  EXPECT_EQ(r[2], json({{"ok", {{"result", {{"name", "Gare"}}}}}}));
  // The server's 401 on autocomplete reaches the user as an expired session, not as a raw status.
  EXPECT_EQ(r[3], failure("Validation", "Google Maps : session expirée, reconnectez votre compte."));
  EXPECT_EQ(r[4], json({{"ok", nullptr}}));
  EXPECT_EQ(r[5], failure("Validation", "Lien Google Maps invalide."));
  // The refused link never got as far as the opener.
  EXPECT_EQ(opener.opened, std::vector<std::string>{search});
  auto posts = server.posts();
  // One post each for the key, the place and the autocomplete; opening a link sends none.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer jeton-acces");
  // The region given as "FR" leaves in lower case. The comparison is on text, so the key order
  // counts too.
  EXPECT_EQ(posts[2].body, R"({"input":"gare","region":"fr","sessionToken":"s"})");
}

TEST(MapsIpc, SharedMapLinkOverVerifiedTls) {
  TempDir dir("kml-tls");
  qv::fakes::TestCa ca(dir.path() / "ca", {"localhost", "www.localhost"});
  qv::fakes::MapExport server(ca);
  const std::string kml = "<kml>partagée</kml>";
  server.set("abc", {200, kml});
  qv::platform::PeerSettings peers;
  peers.map_domain = "localhost";
  peers.map_user_content_domain = "content.localhost";
  peers.map_export_base = "https://localhost:" + std::to_string(server.port());
  peers.ca_file = ca.ca_file();

  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  // The app keeps a pointer and not a copy, so clearing ca_file further down already applies to
  // the second request.
  ipc.app.peers = &peers;
  const std::string link = "https://www.localhost/maps/d/edit?usp=sharing&mid=abc";
  auto trusted = ipc.run_one(req("map_kml_load", {{"source", link}}));
  ASSERT_TRUE(trusted.contains("ok")) << trusted;
  EXPECT_EQ(trusted["ok"]["kml"], kml);
  // Without the test CA, the system's trust store refuses the fake's certificate.
  peers.ca_file.clear();
  EXPECT_TRUE(ipc.run_one(req("map_kml_load", {{"source", link}})).contains("error"));
}

TEST(MapsIpc, WeatherForecastFromTheLoopbackServices) {
  qv::fakes::WeatherServices services;
  qv::platform::PeerSettings peers;
  peers.weather_base = services.url();
  peers.geocoding_base = services.url();
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  ipc.app.peers = &peers;
  // The second forecast asks for latitude 91, past the pole at 90, and must be refused while its
  // longitude is fine.
  auto r = ipc.run({req("create_admin", {{"input", kAdmin}}),
                    req("weather_forecast", {{"lat", 45.7641}, {"lng", 4.8357}}),
                    req("weather_forecast", {{"lat", 91.0}, {"lng", 4.8357}})});
  ASSERT_TRUE(r[1].contains("ok")) << r[1];
  EXPECT_EQ(r[1]["ok"]["place"], "Paris");  // what the fake geocoder answers
  EXPECT_TRUE(r[2].contains("error")) << r[2];
  // Stops here on an empty record, since the next line reads its first entry.
  ASSERT_GE(services.server().seen().size(), 1u);
  // Coordinates leave rounded to two decimals: 45.7641 becomes 45.76 and 4.8357 becomes 4.84.
  EXPECT_TRUE(services.server().seen()[0].target.starts_with("/v1/forecast?latitude=45.76&longitude=4.84&"));
}

}  // namespace

}  // namespace unit_commands_maps_ipc
