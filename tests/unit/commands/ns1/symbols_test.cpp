// The central NS1 symbols through the router against a loopback HTTPS fake of the documentary server: the
// cache of each local user, GET and POST with their headers, the one renewal of a refused POST, every status
// of the server, the body bounds, and an answer never cached for a session that did not ask for it.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/central_session.hpp"
#include "cloud/platform_call.hpp"
#include "commands/local_users/local_users.hpp"
#include "fakes/ns1_symbols.hpp"
#include "fakes/test_ca.hpp"
#include "platform/peers.hpp"
#include "router/router.hpp"
#include "support/library_rights.hpp"
#include "support/temp_dir.hpp"
#include "unit/commands/ns1/fixture.hpp"

namespace qv::ns1_test {
namespace unit_commands_ns1_symbols {

namespace {

using fakes::SymbolsReply;

class Sessions : public cloud::CentralSessionSource {
 public:
  Result<cloud::CentralCredentials> central_session(App&) override {
    const int n = ++calls;
    if (refuse) return fail(AppError::validation(cloud::kCentralConfigurationRequiredMessage));
    return cloud::CentralCredentials{"jeton-" + std::to_string(n), "preuve-" + std::to_string(n), ""};
  }
  std::atomic<int> calls{0};
  bool refuse = false;
};

class Ns1Symbols : public Ns1Test {
 protected:
  void SetUp() override {
    Ns1Test::SetUp();
    as(kAdmin);
    app.state = state.get();
    app.central_sessions = &sessions;
    peers.documentary_base = server.url();
    peers.ca_file = ca.ca_file();
    app.peers = &peers;
  }
  // The answer's JSON, or the error's message (the argument text for a refused argument).
  std::string call(const json& args, const commands::ns1::SymbolsLimits* limits = nullptr) {
    if (limits) {
      std::optional<json> change;
      if (args.contains("change") && !args["change"].is_null()) change = args["change"];
      std::optional<bool> cached;
      if (args.contains("cached")) cached = args["cached"].get<bool>();
      auto r = commands::ns1::ns1_symbols_request_with(app, change, cached, *limits);
      return r ? r->dump() : r.error().message();
    }
    auto out = router::call_blocking(app, "ns1_symbols_request", args);
    if (out) return *out;
    if (auto* text = std::get_if<std::string>(&out.error())) return *text;
    return std::get<AppError>(out.error()).message();
  }
  std::string cache_of(const std::string& user) {
    return text("SELECT coalesce((SELECT value FROM settings WHERE key='ns1-symbols:" + user + "'),'-')");
  }

  test::TempDir dir{"ns1-symbols"};
  fakes::TestCa ca{dir.path(), {"localhost"}};
  fakes::Ns1SymbolsServer server{ca.cert_file(), ca.key_file()};
  Sessions sessions;
  platform::PeerSettings peers;
  App app;
};

const std::string kDoc = R"({"entries":[{"code":"S1"}],"revision":"7"})";

TEST_F(Ns1Symbols, CacheOfEachUser) {
  EXPECT_EQ(call({{"cached", true}}), R"({"entries":[],"revision":"0"})");
  EXPECT_EQ(server.seen().size(), 0u);
  EXPECT_EQ(sessions.calls, 0);

  server.script({{200, " " + kDoc + "\n"}});
  EXPECT_EQ(call(json::object()), kDoc);
  EXPECT_EQ(call({{"cached", true}}), kDoc);
  EXPECT_EQ(cache_of(kAdmin), kDoc);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer jeton-1");
  EXPECT_EQ(seen[0].header("x-quentrovia-device-proof"), "preuve-1");
  EXPECT_EQ(seen[0].header("User-Agent"), "");
  EXPECT_TRUE(seen[0].body.empty());

  // Another local user has a cache of its own.
  as(kTech);
  EXPECT_EQ(call({{"cached", true}}), R"({"entries":[],"revision":"0"})");
  server.script({{200, R"({"entries":[],"revision":"8"})"}});
  EXPECT_EQ(call({{"cached", false}}), R"({"entries":[],"revision":"8"})");
  EXPECT_EQ(cache_of(kTech), R"({"entries":[],"revision":"8"})");
  EXPECT_EQ(cache_of(kAdmin), kDoc);

  exec(std::string("UPDATE settings SET value='{' WHERE key='ns1-symbols:") + kTech + "'");
  EXPECT_EQ(call({{"cached", true}}), "Cache invalide");
  EXPECT_EQ(call({{"cached", "oui"}}).find("invalid args `cached`"), 0u);
}

TEST_F(Ns1Symbols, ChangesArePostedByAdminsWithOneRenewal) {
  const json change = {{"op", "add"}, {"code", "S2"}};
  as(kTech);
  EXPECT_EQ(call({{"change", change}, {"cached", true}}), std::string(kAdminRequiredMessage));
  EXPECT_EQ(server.seen().size(), 0u);

  as(kAdmin);
  server.script({{401, ""}, {200, kDoc}});
  EXPECT_EQ(call({{"change", change}, {"cached", true}}), kDoc);  // the change wins over the cache
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, change.dump());
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer jeton-2");  // renewed credentials
  EXPECT_EQ(seen[1].body, change.dump());
  EXPECT_EQ(cache_of(kAdmin), kDoc);

  // A second refusal after the renewal is answered, the cache kept.
  server.clear();
  server.script({{403, ""}, {401, ""}});
  EXPECT_EQ(call({{"change", change}}),
            "La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée.");
  EXPECT_EQ(server.seen().size(), 2u);
  // A GET is never renewed.
  server.clear();
  server.script({{401, ""}});
  EXPECT_EQ(call(json::object()),
            "La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée.");
  EXPECT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(cache_of(kAdmin), kDoc);

  sessions.refuse = true;
  EXPECT_EQ(call(json::object()), std::string(cloud::kCentralConfigurationRequiredMessage));
}

TEST_F(Ns1Symbols, EveryStatusItsMessage) {
  struct Case {
    SymbolsReply reply;
    std::string answer;
  } cases[] = {
      {{400, "{}"}, "Symbole invalide, matériel absent ou catalogue obsolète."},
      {{422, "{}"}, "Symbole invalide, matériel absent ou catalogue obsolète."},
      {{403, ""}, "Catalogue NS1 non autorisé : demandez-le à votre administrateur"},
      {{409, ""}, "Les symboles ont changé. Actualisez puis reprenez votre saisie."},
      {{500, kDoc}, "Le catalogue NS1 central est indisponible."},
      {{404, ""}, "Le catalogue NS1 central est indisponible."},
      {{302, "", false, "/ailleurs"}, "Le catalogue NS1 central est indisponible."},
      {{204, ""}, "Catalogue NS1 invalide"},
      {{200, "pas du json"}, "Catalogue NS1 invalide"},
      {{200, "{} {}"}, "Catalogue NS1 invalide"},
      {{200, "[1,2]"}, "[1,2]"},
  };
  for (const auto& c : cases) {
    server.clear();
    server.script({c.reply});
    EXPECT_EQ(call(json::object()), c.answer) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(server.seen().size(), 1u) << c.reply.status;  // a redirect is not followed
  }
  EXPECT_EQ(cache_of(kAdmin), "[1,2]");
}

TEST_F(Ns1Symbols, BodyBoundsAndInterruptions) {
  const std::string exact = "\"" + std::string(4'194'302, 's') + "\"";
  server.script({{200, exact}});
  EXPECT_EQ(call(json::object()).size(), exact.size());
  server.script({{200, exact + " "}});
  EXPECT_EQ(call(json::object()), "Catalogue NS1 trop volumineux");

  const commands::ns1::SymbolsLimits quick{std::chrono::milliseconds(800), 4'194'304};
  server.script({{200, R"({"entries":[)", true}});
  EXPECT_EQ(call(json::object(), &quick), "Réponse interrompue");
  EXPECT_EQ(cache_of(kAdmin).size(), exact.size());

  server.stop();
  EXPECT_EQ(call(json::object()), "Catalogue NS1 central indisponible. Réessayez avec une connexion.");
  peers.documentary_base = "http://example.invalid";
  EXPECT_EQ(call(json::object()), "Catalogue NS1 central indisponible. Réessayez avec une connexion.");
}

TEST_F(Ns1Symbols, AnswerForAnotherSessionIsNotCached) {
  server.script({{200, kDoc}});
  server.on_request([] { cloud::bump_session_generation(); });
  EXPECT_EQ(call(json::object()), "Session modifiée");
  EXPECT_EQ(cache_of(kAdmin), "-");

  // Another local user signed in while the server answered.
  server.on_request([this] { as(kTech); });
  EXPECT_EQ(call(json::object()), "Session modifiée");
  EXPECT_EQ(cache_of(kAdmin), "-");
  EXPECT_EQ(cache_of(kTech), "-");

  // The same user locked the session and signed in again while the server answered.
  as(kAdmin);
  server.on_request([this] {
    ASSERT_TRUE(commands::local_users::lock_session(*state));
    as(kAdmin);
  });
  EXPECT_EQ(call(json::object()), "Session modifiée");
  EXPECT_EQ(cache_of(kAdmin), "-");

  server.on_request(nullptr);
  as(kReader);
  EXPECT_EQ(call(json::object()), kDoc);  // a reader reads the document
  sign_out();
  EXPECT_EQ(call({{"cached", true}}), "Session verrouillée. Connectez-vous pour continuer.");
}

// The "ns1" right is asked again at each re-entry after a request: withdrawn while the server answers a GET,
// while it refuses a POST (before the renewal), or while it answers the renewed POST, the command is refused
// as a missing right and nothing is cached.
TEST_F(Ns1Symbols, TheRightWithdrawnDuringARequestRefusesTheAnswer) {
  const std::string refused = "Catalogue NS1 non autorisé : demandez-le à votre administrateur";
  const json change = {{"op", "add"}, {"code", "S2"}};
  struct Case {
    const char* name;
    json args;
    std::vector<SymbolsReply> replies;
    int withdrawn_at;  // the request during which the right goes
    std::size_t sent;
  } cases[] = {
      {"GET", json::object(), {{200, kDoc}}, 1, 1},
      {"POST before its renewal", {{"change", change}}, {{401, ""}, {200, kDoc}}, 1, 1},
      {"renewed POST", {{"change", change}}, {{401, ""}, {200, kDoc}}, 2, 2},
  };
  for (const auto& c : cases) {
    test::restore_library_rights(*state);
    server.clear();
    server.script(c.replies);
    auto seen = std::make_shared<std::atomic<int>>(0);
    server.on_request([this, seen, at = c.withdrawn_at] {
      if (++*seen == at) test::withdraw_library_right(*state, "ns1");
    });
    EXPECT_EQ(call(c.args), refused) << c.name;
    EXPECT_EQ(server.seen().size(), c.sent) << c.name;
    EXPECT_EQ(cache_of(kAdmin), "-") << c.name;
  }
  server.on_request(nullptr);
  test::restore_library_rights(*state);
  server.clear();
  server.script({{200, kDoc}});
  EXPECT_EQ(call(json::object()), kDoc);
}

}  // namespace
}  // namespace unit_commands_ns1_symbols
}  // namespace qv::ns1_test
