#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <thread>

#include "app/app_state.hpp"
#include "startup/config.hpp"
#include "app/runtime.hpp"
#include "fronts/bridge.hpp"
#include "fronts/serve.hpp"

namespace qv::fronts {
namespace unit_fronts_serve {

namespace {

class ServeTest : public ::testing::Test {
 protected:
  Runtime runtime{2};
  App app;
  startup::AppContext context = startup::generated_context(startup::embedded());
  std::unique_ptr<ServeFront> front;
  std::jthread loop;
  std::unique_ptr<httplib::Client> client;
  httplib::Headers auth;

  void SetUp() override {
    app.runtime = &runtime;
    front = std::make_unique<ServeFront>(app, context, ServeOptions{});
    auto port = front->bind();
    ASSERT_TRUE(port) << port.error();
    loop = std::jthread([this] { front->run(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", *port);
    auth = {{"X-Quentrovia-Secret", front->secret()}};
  }
  void TearDown() override {
    front->stop();
    loop = {};
  }

  std::string ipc(const std::string& body) {
    auto r = client->Post("/ipc", auth, body, "application/json");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200);
    return r->body;
  }
};

TEST_F(ServeTest, CommandsAnswerTheEnvelopeAndShellOperationsAreRefused) {
  EXPECT_EQ(ipc(R"({"command":"nope","args":{}})"), R"({"error":"Command nope not found"})");
  // A command of the table whose state was never registered answers the router's text, not a crash.
  auto reply = nlohmann::json::parse(ipc(R"({"command":"bootstrap"})"));
  EXPECT_TRUE(reply.contains("error") || reply.contains("ok"));
  reply = nlohmann::json::parse(ipc(R"({"shell":"window.set_theme","args":{"theme":"dark"}})"));
  EXPECT_NE(reply["error"].get<std::string>().find("window.set_theme"), std::string::npos);
  for (const char* bad : {"[1]", "{}", R"({"command":1})", R"({"command":"a","shell":"b"})", "{"}) {
    reply = nlohmann::json::parse(ipc(bad));
    ASSERT_TRUE(reply.contains("error")) << bad;
    EXPECT_TRUE(reply["error"].is_string()) << bad;
  }
  // Commands travel as JSON only.
  auto r = client->Post("/ipc", auth, R"({"command":"nope"})", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 415);
}

// The request body is read as text: a key repeated inside a record argument is refused, not silently dropped.
TEST_F(ServeTest, RepeatedKeysInsideARecordArgumentAreRefused) {
  AppState state;
  app.state = &state;
  EXPECT_EQ(ipc(R"({"command":"save_project_record","args":{"input":{"projectId":"p","kind":"site",)"
                R"("projectId":"q","fields":{}}}})"),
            R"({"error":"invalid args `input` for command `save_project_record`: duplicate field `projectId`"})");
  // A repeated key of the fields map is no argument error: the command goes on to its body.
  auto reply = ipc(R"({"command":"save_project_record","args":{"input":{"projectId":"p","kind":"site",)"
                   R"("fields":{"a":"1","a":"2"}}}})");
  EXPECT_FALSE(reply.starts_with(R"({"error":"invalid args)")) << reply;
  app.state = nullptr;
}

TEST_F(ServeTest, TheLaunchRedirectKeepsTheOtherParametersAndStaysOnThisOrigin) {
  const std::string secret = "secret=" + front->secret();
  const std::pair<std::string, std::string> cases[] = {
      {"/?" + secret + "&terrain=1", "/?terrain=1"},
      {"/?terrain=1&" + secret + "&x=b", "/?terrain=1&x=b"},
      {"/index.html?" + secret, "/index.html"},
      {"//evil.example/?" + secret + "&terrain=1", "/?terrain=1"},
      {"/\\evil.example?" + secret, "/"},
      {"//?" + secret, "/"},
      {"/?" + secret + "&&terrain=1&secret&x=b#top", "/?terrain=1&x=b"},
  };
  for (const auto& [target, location] : cases) {
    auto r = client->Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 303) << target;
    EXPECT_EQ(r->get_header_value("Location"), location) << target;
  }
}

TEST_F(ServeTest, TheSecretInTheAddressBecomesASameSiteCookie) {
  auto r = client->Get("/?secret=" + front->secret());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  auto cookie = r->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, front->cookie_name() + "=" + front->secret() + "; Path=/; HttpOnly; SameSite=Strict");
  r = client->Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->get_header_value("Content-Security-Policy").empty());
  // A cookie of another launch (another port) or a wrong secret is no key.
  r = client->Get("/", {{"Cookie", "qv_secret_1=" + front->secret()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = client->Get("/?secret=" + std::string(64, '0'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

// Assets leave as the build compressed them, with validators; the listener never compresses them again.
TEST_F(ServeTest, AssetsAreServedAsStoredWithValidators) {
  client->set_decompress(false);
  std::string script;
  for (const auto& e : context.assets->entries())
    if (e.path.starts_with("/assets/") && e.path.ends_with(".js")) script = std::string(e.path);
  ASSERT_FALSE(script.empty());
  const auto stored = context.assets->stored(script);
  const auto decoded = context.assets->get(script);
  ASSERT_TRUE(stored && decoded);

  struct Case {
    const char* accept;
    bool brotli;
  };
  std::multimap<bool, std::string> etags;
  for (const Case& c : {Case{"gzip, deflate, br", true}, Case{"br;q=0.5", true}, Case{"BR", true},
                        Case{"gzip, deflate", false}, Case{"br;q=0", false}, Case{"br;q=0.000, gzip", false},
                        Case{"", false}, Case{"gzip,br", true}, Case{"br;Q=0", false}, Case{"br ; q=0.0", false},
                        Case{"br;level=1", true}, Case{"br;q=1", true}, Case{"br;q=", true}}) {
    httplib::Headers h = auth;
    if (*c.accept) h.emplace("Accept-Encoding", c.accept);
    auto r = client->Get(script, h);
    ASSERT_TRUE(r) << c.accept;
    EXPECT_EQ(r->status, 200) << c.accept;
    EXPECT_EQ(r->get_header_value_count("Content-Encoding"), c.brotli ? 1u : 0u) << c.accept;
    EXPECT_EQ(r->body, c.brotli ? std::string(*stored) : *decoded) << c.accept;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
    const std::string etag = r->get_header_value("ETag");
    ASSERT_EQ(etag.size(), c.brotli ? 37u : 34u) << etag;
    // The brotli bytes' validator is the file's own, marked inside its quotes.
    etags.emplace(c.brotli, etag);
    // The same validator answers "not modified", with no body, however the header lists it; another one
    // gets the file again.
    for (const std::string& validators : {"\"other\", " + etag, "\"other\"," + etag, "W/" + etag, std::string("*")}) {
      h.erase("If-None-Match");
      h.emplace("If-None-Match", validators);
      r = client->Get(script, h);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 304) << c.accept << " " << validators;
      EXPECT_TRUE(r->body.empty());
    }
    h.erase("If-None-Match");
    h.emplace("If-None-Match", "\"other\"");
    r = client->Get(script, h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  std::string plain = etags.find(false)->second;
  plain.insert(plain.size() - 1, "-br");
  for (const auto& [brotli, etag] : etags) EXPECT_EQ(etag, brotli ? plain : etags.find(false)->second);
  // The entry page keeps its policy and is checked again on every load.
  auto r = client->Get("/", auth);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache");
  EXPECT_FALSE(r->get_header_value("Content-Security-Policy").empty());
  EXPECT_FALSE(r->get_header_value("ETag").empty());
  // So is a file whose name carries no hash, with no policy of a page.
  client->set_keep_alive(true);
  r = client->Get("/favicon.svg", auth);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache");
  EXPECT_FALSE(r->has_header("Content-Security-Policy"));
  // A page's connections are kept for many calls, each idle for as long as a head may take.
  EXPECT_EQ(r->get_header_value("Keep-Alive"), "timeout=10, max=1000");
}

TEST_F(ServeTest, EventsReachAConnectedPage) {
  std::string received;
  std::atomic<bool> connected{false};
  std::jthread reader([&] {
    httplib::Client events("127.0.0.1", front->port());
    events.set_read_timeout(5, 0);
    events.Get("/events", auth, [&](const char* data, std::size_t n) {
      received.append(data, n);
      connected = true;
      return received.find("\n\ndata: ") == std::string::npos || received.find("}\n\n", received.find("data: ")) == std::string::npos;
    });
  });
  for (int i = 0; i < 200 && !connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(connected);
  app.emit("updates:status", R"({"phase":"idle"})");
  reader.join();
  auto pos = received.find("data: ");
  ASSERT_NE(pos, std::string::npos) << received;
  auto line = received.substr(pos + 6, received.find("\n\n", pos) - pos - 6);
  auto delivery = nlohmann::json::parse(line);
  EXPECT_EQ(delivery["event"], "updates:status");
  EXPECT_EQ(delivery["payload"]["phase"], "idle");
  EXPECT_TRUE(delivery["id"].is_number_unsigned());
}

TEST(Bridge, SecretComparison) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", ""));
}

}  // namespace
}  // namespace unit_fronts_serve
}  // namespace qv::fronts
