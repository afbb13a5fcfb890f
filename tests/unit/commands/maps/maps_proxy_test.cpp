// The map proxy commands against a loopback documentary server, and the map link check with an opener double.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "commands/maps/proxy.hpp"
#include "fakes/documentary_maps.hpp"
#include "platform/opener.hpp"
#include "platform/peers.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_maps_maps_proxy {
namespace m = qv::commands::maps;

namespace {

// Hands out credentials without looking at the local session, so a session refusal seen in these
// tests comes from the command's own guard. The two strings are the ones expected back in the
// request headers.
class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton-acces", "preuve-appareil"};
  }
};

class RecordingOpener : public qv::platform::Opener {
 public:
  // Records the address before answering, so a refused opening still leaves its trace. The view is
  // copied into a string that outlives the caller's buffer.
  bool open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return accept;
  }
  std::vector<std::string> opened;
  bool accept = true;
};

// The app holds plain pointers to the fixture's members and owns none of them. A test can
// therefore change a peer address or replace a service between two calls, and the next command
// sees it.
class MapsProxy : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    peers.documentary_base = server.url();
    app.state = state.get();
    app.peers = &peers;
    app.central_sessions = &sessions;
    app.opener = &opener;
  }
  template <class T>
  std::string message(const qv::Result<T>& r) {
    return r ? "ok" : r.error().message();
  }

  qv::fakes::DocumentaryMaps server;
  qv::platform::PeerSettings peers;
  FixedCentralSession sessions;
  RecordingOpener opener;
  qv::App app;
  m::EmbedKeyCache cache;
};

}  // namespace

TEST_F(MapsProxy, EmbedKeyIsFetchedOnceWithTheAccountCredentials) {
  server.set("/v1/maps/embed-key", {200, R"({"key":"AIza-test"})"});
  auto key = m::maps_embed_key(app, cache);
  ASSERT_TRUE(key) << key.error().diagnostic();
  EXPECT_EQ(*key, "AIza-test");
  auto posts = server.posts();
  // Stops the test before posts[0] is read if no request reached the server.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "{}");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(posts[0].header("x-quentrovia-device-proof"), "preuve-appareil");
  EXPECT_EQ(posts[0].header("x-quentrovia-reference-fields"), "previousReference");
  EXPECT_EQ(posts[0].header("User-Agent"), "Quentrovia-Studio-References/2");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");

  // From memory afterwards, even with the session locked.
  sign_out();
  EXPECT_EQ(*m::maps_embed_key(app, cache), "AIza-test");
  // Still one request: the second call found the key in the cache before either the session guard
  // or the network came into play.
  EXPECT_EQ(server.posts().size(), 1u);
}

TEST_F(MapsProxy, EmbedKeyRepliesWithoutKeyAreNotKept) {
  // Four replies with status 200 and well-formed JSON, none with a usable key: an empty string, a
  // number, an array and null. Each gets the same message as a platform without configuration.
  for (const char* body : {R"({"key":""})", R"({"key":5})", "[]", "null"}) {
    server.set("/v1/maps/embed-key", {200, body});
    EXPECT_EQ(message(m::maps_embed_key(app, cache)), "Google Maps n’est pas encore configuré sur la plateforme.")
        << body;
  }
  // One request per body. Had any of these replies been cached, a later round would have been
  // answered from memory and the count would be lower.
  EXPECT_EQ(server.posts().size(), 4u);
  cache.poison("test");
  EXPECT_EQ(message(m::maps_embed_key(app, cache)), "Clé indisponible.");
}

TEST_F(MapsProxy, StatusesAndBodies) {
  // The last two rows pin the size limit. {"a": takes 5 bytes and 1} takes 2, hence the 7
  // subtracted: 262,144 bytes in total pass and 262,145 are refused. Status 204 counts as no
  // answer although it is in the 2xx range, while an empty body under 200 is an invalid reply.
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {401, "{}", "Google Maps : session expirée, reconnectez votre compte."},
      {404, "{}", "Google Maps : la plateforme n’est pas encore à jour."},
      {503, "{}", "Google Maps n’est pas encore configuré sur la plateforme."},
      {204, "", "Google Maps n’a pas répondu. Réessayez ou saisissez l’adresse à la main."},
      {429, "{}", "Google Maps n’a pas répondu. Réessayez ou saisissez l’adresse à la main."},
      {200, "", "Réponse Google Maps invalide."},
      {200, "{\"a\":" + std::string(262'144 - 7, ' ') + "1}", "ok"},
      {200, "{\"a\":" + std::string(262'145 - 7, ' ') + "1}", "Réponse trop volumineuse."},
  };
  for (const auto& c : cases) {
    server.set("/v1/maps/place", {c.status, c.body});
    EXPECT_EQ(message(m::maps_place(app, "lieu", "jeton")), c.want) << c.status << " " << c.body.size();
  }
  server.set("/v1/maps/place", {200, R"({"result":{"name":"Gare"}})"});
  // The reply is handed on as received, with its "result" wrapper.
  EXPECT_EQ(*m::maps_place(app, "lieu", "jeton"), (nlohmann::json{{"result", {{"name", "Gare"}}}}));
  EXPECT_EQ(server.posts().back().body, R"({"placeId":"lieu","sessionToken":"jeton"})");

  // A raised cancellation of documentary transfers stops the reading of the body.
  qv::cloud::documentary_transfer_cancelled() = true;
  EXPECT_EQ(message(m::maps_place(app, "lieu", "jeton")), "Opération annulée — données validées conservées.");
  // The flag lives outside the fixture, so a new test does not reset it. Left raised, it would
  // cancel documentary calls made later in the same process.
  qv::cloud::documentary_transfer_cancelled() = false;
}

TEST_F(MapsProxy, AutocompleteRegion) {
  // A region is sent, in lower case, when it is exactly two ASCII letters. Otherwise the field is
  // left out and the request still goes through. "é" is one character but two bytes in UTF-8, so a
  // check on byte length alone would let it pass. The trailing space of the input is kept.
  struct Case {
    std::optional<std::string> region;
    std::string body;
  } cases[] = {
      {"FR", R"({"input":"gare ","region":"fr","sessionToken":"s"})"},
      {"Fr", R"({"input":"gare ","region":"fr","sessionToken":"s"})"},
      {"fra", R"({"input":"gare ","sessionToken":"s"})"},
      {"f", R"({"input":"gare ","sessionToken":"s"})"},
      {"f1", R"({"input":"gare ","sessionToken":"s"})"},
      {"é", R"({"input":"gare ","sessionToken":"s"})"},
      {"", R"({"input":"gare ","sessionToken":"s"})"},
      {std::nullopt, R"({"input":"gare ","sessionToken":"s"})"},
  };
  for (const auto& c : cases) {
    // A failed call must stop the test, since back() would then read the previous case's request
    // or an empty list.
    ASSERT_TRUE(m::maps_autocomplete(app, "gare ", "s", c.region));
    EXPECT_EQ(server.posts().back().body, c.body) << c.region.value_or("none");
  }
}

TEST_F(MapsProxy, GuardsAndCentralSession) {
  sign_out();
  auto locked = m::maps_place(app, "lieu", "jeton");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), qv::ErrorKind::Session);
  sign_in("technician");
  app.central_sessions = nullptr;  // no account service: no central configuration
  auto none = m::maps_place(app, "lieu", "jeton");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), qv::AppError::session("Configuration centrale requise"));
  // Covers both refusals above: neither the locked session nor the missing account service let a
  // request out.
  EXPECT_TRUE(server.posts().empty());

  app.central_sessions = &sessions;
  peers.documentary_base = "http://127.0.0.1:1";  // nothing listens
  EXPECT_EQ(message(m::maps_place(app, "lieu", "jeton")), "Google Maps indisponible : une connexion est nécessaire.");
}

TEST_F(MapsProxy, MapLinks) {
  const std::string search = "https://www.google.com/maps/search/?api=1&query=";
  const std::string dir = "https://www.google.com/maps/dir/?api=1&destination=";
  // Replaces the fixture's peers, whose documentary address points at the loopback server. The app
  // keeps a pointer to this local, which lives until the test ends.
  qv::platform::PeerSettings real;
  app.peers = &real;
  // The start of the link is compared exactly, including case and scheme. Whitespace is refused
  // even outside ASCII (U+00A0, U+3000), while its escaped form %20 passes. The length limit is
  // inclusive: the search prefix has 48 characters, so 552 letters make 600 and pass, and one more
  // is refused.
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {search, true},
      {dir + "48.85,2.35", true},
      {search + "Gare de Lyon", false},
      {search + "Gare%20de%20Lyon", true},
      {search + "Gare\u00a0de", false},
      {search + "x\u3000", false},
      {"https://WWW.google.com/maps/search/?api=1&query=x", false},
      {"https://www.google.com/Maps/search/?api=1&query=x", false},
      {"http://www.google.com/maps/search/?api=1&query=x", false},
      {"javascript:alert(1)//" + search, false},
      {search + std::string(600 - search.size(), 'a'), true},
      {search + std::string(601 - search.size(), 'a'), false},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the count below tells whether this very link reached the opener.
    opener.opened.clear();
    auto r = m::open_map_url(app, c.url);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(r.error().message(), "Lien Google Maps invalide.");
    }
    EXPECT_EQ(opener.opened.size(), c.ok ? 1u : 0u) << c.url;
  }
  // The link is valid this time, so the message must be the one for a failed opening and not the
  // one for an invalid link.
  opener.accept = false;
  EXPECT_EQ(message(m::open_map_url(app, search + "x")), "Ouverture de Google Maps impossible.");
}

}  // namespace unit_commands_maps_maps_proxy
