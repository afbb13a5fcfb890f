// The `serve` front under clients that hold connections, send slowly, send too much or too deep, and its
// strictness on types, hosts, addresses and the secret cookie. Everything goes to 127.0.0.1 only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
#include "fronts/serve.hpp"
#include "router/router.hpp"
#include "startup/config.hpp"
#include "support/loopback_listener.hpp"

namespace qv::fronts {
namespace unit_fronts_serve_limits {

namespace {

using namespace std::chrono_literals;

// A plain TCP connection to the front, for what a client library would not send.
class RawSocket {
 public:
  explicit RawSocket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(RawSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

  bool ok() const { return fd_ >= 0; }
  bool send(std::string_view s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }

  // What arrives until `until` is found, the peer closes, or the time is up.
  std::string read_until(std::string_view until, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (until.empty() || received_.find(until) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return received_;
  }
  bool closed() const { return closed_; }
  // Nothing more is sent; what the peer answers can still be read.
  void finish() { ::shutdown(fd_, SHUT_WR); }

 private:
  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

class ServeLimits : public ::testing::Test {
 protected:
  Runtime runtime{2};
  App app;
  startup::AppContext context = startup::generated_context(startup::embedded());
  std::unique_ptr<ServeFront> front;
  std::jthread loop;
  int port = 0;

  void start(ServeOptions options = {}) {
    app.runtime = &runtime;
    front = std::make_unique<ServeFront>(app, context, std::move(options));
    auto bound = front->bind();
    ASSERT_TRUE(bound) << bound.error();
    port = *bound;
    loop = std::jthread([this] { front->run(); });
  }
  void TearDown() override {
    if (front) front->stop();
    loop = {};
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string head(std::string_view method, std::string_view path, std::string_view extra = {}) const {
    return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + host() +
           "\r\nX-Quentrovia-Secret: " + front->secret() + "\r\n" + std::string(extra);
  }
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_connection_timeout(3, 0);
    c->set_read_timeout(5, 0);
    c->set_default_headers({{"X-Quentrovia-Secret", front->secret()}});
    return c;
  }
};

// Sixteen open event streams and sixteen clients that never finish their head, through loopback: the
// front still answers a command and a page, and an event reaches every stream.
TEST_F(ServeLimits, StreamsAndUnfinishedHeadsHoldNoWorker) {
  start();
  std::vector<RawSocket> streams;
  for (int i = 0; i < 16; ++i) {
    RawSocket s(port);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.send(head("GET", "/events", "\r\n")));
    EXPECT_NE(s.read_until(": connected\n\n").find("HTTP/1.1 200"), std::string::npos);
    streams.push_back(std::move(s));
  }
  std::vector<RawSocket> slow;
  for (int i = 0; i < 16; ++i) {
    RawSocket s(port);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.send("POST /ipc HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: appl"));
    slow.push_back(std::move(s));
  }
  std::this_thread::sleep_for(100ms);
  auto c = client();
  auto r = c->Post("/ipc", R"({"command":"nope","args":{}})", "application/json");
  ASSERT_TRUE(r) << "the front no longer answers";
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"error":"Command nope not found"})");
  r = c->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  app.emit("updates:status", R"({"phase":"idle"})");
  for (auto& s : streams) {
    auto text = s.read_until("}\n\n");
    EXPECT_NE(text.find(R"("event":"updates:status")"), std::string::npos) << text;
  }
}

TEST_F(ServeLimits, EventStreamsAreCapped) {
  start();
  std::vector<RawSocket> streams;
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    RawSocket s(port);
    ASSERT_TRUE(s.send(head("GET", "/events", "\r\n")));
    auto text = s.read_until("\n\n");
    if (text.starts_with("HTTP/1.1 503")) ++refused;
    streams.push_back(std::move(s));
  }
  EXPECT_GE(refused, 1);
  EXPECT_LE(refused, 40 - 16);
  auto r = client()->Post("/ipc", R"({"command":"nope"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// A head sent a byte at a time never becomes whole in time: the connection is closed at the deadline,
// however often bytes arrive.
TEST_F(ServeLimits, AHeadMustBeWholeWithinTheDeadline) {
  start({.head_deadline = 500ms});
  RawSocket s(port);
  ASSERT_TRUE(s.send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n"));
  const auto begin = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begin < 5s) {
    if (!s.send("X")) {
      s.read_until("", 500ms);  // the reset that refused the byte
      break;
    }
    s.read_until("", 100ms);
    if (s.closed()) break;
  }
  EXPECT_TRUE(s.closed()) << "still open after 5 s of trickled header bytes";
}

// A kept-alive connection stays on its worker between requests, but never at the cost of another client: with
// every worker holding an idle kept-alive connection, a new client is still answered at once; the connections
// given back still serve their next request, and their next head is judged like the first (a head without the
// secret is refused), within the same deadline.
TEST_F(ServeLimits, KeptAliveConnectionsHoldNoWorkerAnotherRequestNeeds) {
  start({.head_deadline = 3000ms});
  const std::string ask = head("POST", "/ipc",
                               "Content-Type: application/json\r\nContent-Length: 18\r\n\r\n"
                               R"({"command":"nope"})");
  const std::string answer = R"({"error":"Command nope not found"})";
  std::vector<RawSocket> idle;
  idle.reserve(12);  // a socket keeps what it received: no move
  for (int i = 0; i < 12; ++i) {
    auto& s = idle.emplace_back(port);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.send(ask));
    EXPECT_TRUE(s.read_until(answer).ends_with(answer)) << i;
  }
  for (int round = 0; round < 3; ++round) {
    const auto begin = std::chrono::steady_clock::now();
    auto r = client()->Post("/ipc", R"({"command":"nope"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, answer);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1000ms) << "a new client waited for an idle connection";
  }
  // Each idle connection serves its next request, wherever it now waits.
  for (auto& s : idle) {
    ASSERT_TRUE(s.send(ask));
    std::string text;
    for (int i = 0; i < 100 && text.find(answer) == text.rfind(answer); ++i) text = s.read_until("", 20ms);
    EXPECT_NE(text.find(answer), text.rfind(answer)) << text;
    EXPECT_FALSE(s.closed()) << text;
  }
  // The next head on a kept-alive connection passes the same checks as a first one.
  ASSERT_TRUE(idle[0].send("POST /ipc HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 18\r\n\r\n" R"({"command":"nope"})"));
  const auto refused = idle[0].read_until("", 2000ms);
  EXPECT_NE(refused.find("HTTP/1.1 403"), std::string::npos) << refused;
  EXPECT_TRUE(idle[0].closed());
  // A next head trickled a byte at a time is cut at the deadline, counted from the end of the last reply.
  ASSERT_TRUE(idle[1].send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n"));
  const auto begin = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begin < 8s && !idle[1].closed()) {
    if (!idle[1].send("X")) {
      idle[1].read_until("", 500ms);
      break;
    }
    idle[1].read_until("", 100ms);
  }
  EXPECT_TRUE(idle[1].closed()) << "still open after 8 s of trickled header bytes";
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

// A client that waits for "100 Continue" before sending its body gets it: nothing written is held back
// while the front reads.
TEST_F(ServeLimits, AnInterimAnswerLeavesBeforeTheBodyIsRead) {
  start();
  RawSocket s(port);
  ASSERT_TRUE(s.send(head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 18\r\nExpect: 100-continue\r\n\r\n")));
  const auto interim = s.read_until("\r\n\r\n", 2000ms);
  EXPECT_TRUE(interim.starts_with("HTTP/1.1 100 Continue\r\n")) << interim;
  ASSERT_TRUE(s.send(R"({"command":"nope"})"));
  const std::string answer = R"({"error":"Command nope not found"})";
  EXPECT_TRUE(s.read_until(answer).ends_with(answer));
}

TEST_F(ServeLimits, BodiesOverTheLimitAreRefusedUnread) {
  start({.max_body = 1024});
  struct Case {
    std::string request;
    std::string status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 1025\r\n\r\n"), "HTTP/1.1 413",
       router::too_large_text(1024)},
      {head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 99999999999999999999999\r\n\r\n"),
       "HTTP/1.1 413", router::too_large_text(1024)},
      {head("POST", "/ipc", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"), "HTTP/1.1 411", ""},
      // The secret is checked before the size.
      {"POST /ipc HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 100000000\r\n\r\n", "HTTP/1.1 403", ""},
      // Refused from the head alone: a client waiting for "100 Continue" gets the refusal instead.
      {head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 1025\r\nExpect: 100-continue\r\n\r\n"),
       "HTTP/1.1 413", router::too_large_text(1024)},
      {head("POST", "/ipc",
            "Content-Type: application/json\r\nContent-Length: 99999999999999999999999\r\nExpect: 100-continue\r\n\r\n"),
       "HTTP/1.1 413", router::too_large_text(1024)},
      // A length that cannot be read, or two of them, is no length.
      {head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 18\r\nContent-Length: 18\r\n\r\n"),
       "HTTP/1.1 400", "Requête HTTP invalide : Content-Length illisible."},
      {head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 18x\r\nExpect: 100-continue\r\n\r\n"),
       "HTTP/1.1 400", "Requête HTTP invalide : Content-Length illisible."},
      {head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: x18\r\nExpect: 100-continue\r\n\r\n"),
       "HTTP/1.1 400", "Requête HTTP invalide : Content-Length illisible."},
  };
  for (const auto& c : cases) {
    RawSocket s(port);
    ASSERT_TRUE(s.send(c.request));
    auto text = s.read_until("", 3000ms);
    EXPECT_TRUE(text.starts_with(c.status)) << c.request << "\n" << text;
    if (!c.body.empty()) {
      EXPECT_TRUE(text.ends_with("\r\n\r\n" + c.body)) << text;
    }
    EXPECT_TRUE(s.closed());
  }
  // Within the limit, the request is served, up to a body of exactly the limit.
  for (const std::size_t size : {std::size_t{950}, std::size_t{1024}}) {
    const std::string start = R"({"command":"nope","args":{"pad":")";
    std::string body = start + std::string(size - start.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(body.size(), size);
    auto r = client()->Post("/ipc", body, "application/json");
    ASSERT_TRUE(r) << size;
    EXPECT_EQ(r->body, R"({"error":"Command nope not found"})") << size;
  }
  // The default limit is the router's.
  EXPECT_EQ(ServeOptions{}.max_body, router::kMaxRequestBytes);
}

// A body that ends before its announced length is no request: the command is not run.
TEST_F(ServeLimits, ABodyCutShortIsAnsweredAsInvalid) {
  start();
  RawSocket s(port);
  ASSERT_TRUE(s.send(head("POST", "/ipc", "Content-Type: application/json\r\nContent-Length: 18\r\n\r\n") +
                     R"({"command")"));
  s.finish();
  const auto text = s.read_until("", 3000ms);
  EXPECT_TRUE(text.starts_with("HTTP/1.1 400")) << text;
  EXPECT_TRUE(text.ends_with("\r\n\r\nRequête HTTP invalide.")) << text;
  EXPECT_TRUE(s.closed());
}

// Arguments nested 200,000 deep are refused before anything walks them, and the front goes on.
TEST_F(ServeLimits, DeepArgumentsAreAnsweredWithAnError) {
  start();
  const std::size_t depth = 200'000;
  std::string body = R"({"command":"nope","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  auto c = client();
  auto r = c->Post("/ipc", body, "application/json");
  ASSERT_TRUE(r);
  auto reply = nlohmann::json::parse(r->body);
  ASSERT_TRUE(reply.contains("error")) << r->body;
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("Requête illisible : recursion limit exceeded")) << r->body;
  r = c->Post("/ipc", R"({"command":"nope"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"error":"Command nope not found"})");
}

TEST_F(ServeLimits, ContentTypeHostsAndAddressesAreStrict) {
  start();
  struct Case {
    std::string type;
    int status;
  };
  for (const auto& [type, status] : std::vector<Case>{{"application/json", 200},
                                                     {"application/json; charset=utf-8", 200},
                                                     {"Application/JSON;charset=\"UTF-8\"", 200},
                                                     {"application/jsonp", 415},
                                                     {"application/json-patch+json", 415},
                                                     {"application/json; charset=latin1", 415},
                                                     {"application/json; boundary=x", 415},
                                                     {"text/plain", 415},
                                                     {"text/plain; application/json", 415}}) {
    auto r = client()->Post("/ipc", R"({"command":"nope"})", type.c_str());
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->status, status) << type;
    if (status == 415) {
      EXPECT_EQ(r->body, "Type de contenu attendu : application/json") << type;
    }
  }

  RawSocket twice(port);
  ASSERT_TRUE(twice.send(head("GET", "/", "Host: " + host() + "\r\n\r\n")));
  EXPECT_TRUE(twice.read_until("\r\n").starts_with("HTTP/1.1 403"));
  RawSocket two_origins(port);
  ASSERT_TRUE(two_origins.send(head("GET", "/", "Origin: http://" + host() + "\r\nOrigin: http://evil.example\r\n\r\n")));
  EXPECT_TRUE(two_origins.read_until("\r\n").starts_with("HTTP/1.1 403"));
  // One Host, this listener's, and at most one Origin, this listener's.
  const std::string secret = "X-Quentrovia-Secret: " + front->secret() + "\r\n";
  for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
           {head("GET", "/", "Origin: http://" + host() + "\r\n\r\n"), "HTTP/1.1 200"},
           {head("GET", "/", "Origin: http://evil.example\r\n\r\n"), "HTTP/1.1 403"},
           {head("GET", "/", "Origin: http://127.0.0.1:" + std::to_string(port + 1) + "\r\n\r\n"), "HTTP/1.1 403"},
           {head("POST", "/ipc", "Origin: http://" + host() + "\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 18\r\n\r\n" R"({"command":"nope"})"), "HTTP/1.1 200"},
           {"GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" + secret + "\r\n", "HTTP/1.1 403"},
           {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port + 1) + "\r\n" + secret + "\r\n", "HTTP/1.1 403"},
           {"GET / HTTP/1.1\r\n" + secret + "\r\n", "HTTP/1.1 403"},
       }) {
    RawSocket s(port);
    ASSERT_TRUE(s.send(request));
    const std::string text = s.read_until("\r\n\r\n");
    EXPECT_TRUE(text.starts_with(status)) << request << "\n" << text;
    if (status == "HTTP/1.1 403") {
      EXPECT_NE(text.find("Connection: close"), std::string::npos) << text;
    }
  }

  struct Path {
    std::string path;
    int status;
  };
  auto c = client();
  for (const auto& [path, status] : std::vector<Path>{{"/", 200},
                                                     {"/index.html", 200},
                                                     {"/index", 200},
                                                     {"/nope", 404},
                                                     {"/assets/stale-0000.js", 404},
                                                     {"/ipc", 404},
                                                     {"/projects/42", 404}}) {
    auto r = c->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, status) << path;
    if (status == 404) {
      EXPECT_EQ(r->body, "Introuvable") << path;
    }
    if (status == 200) {
      EXPECT_TRUE(r->get_header_value("Content-Security-Policy").ends_with("; frame-ancestors 'none'"));
    }
  }
  // An address longer than the listener reads is refused as such, not as a body over the limit.
  auto r = c->Get("/" + std::string(9000, 'a'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 414);
  EXPECT_EQ(r->body, "");
}

// The secret's cookie has a name of this launch, not of the port, and a short life renewed by use.
TEST_F(ServeLimits, TheSecretCookieIsOfThisLaunchAndLastsAsLongAsTheProcess) {
  start();
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get("/?secret=" + front->secret());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  const std::string name = front->cookie_name();
  EXPECT_NE(name, "qv_secret_" + std::to_string(port));
  // A session cookie: no expiry of its own, so an idle page is not locked out of a core that still runs.
  EXPECT_EQ(r->get_header_value("Set-Cookie"), name + "=" + front->secret() + "; Path=/; HttpOnly; SameSite=Strict");
  r = c.Get("/", {{"Cookie", name + "=" + front->secret()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = c.Get("/", {{"Cookie", "qv_secret_" + std::to_string(port) + "=" + front->secret()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // The name is drawn per launch: 8 random bytes as hex.
  ASSERT_TRUE(name.starts_with("qv_secret_")) << name;
  EXPECT_EQ(name.size(), 10u + 16u) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 10), std::string::npos) << name;
  // The page's other cookies of this origin come along in the same header, in any order.
  const std::string mine = name + "=" + front->secret();
  for (const auto& [header, status] : std::vector<std::pair<std::string, int>>{
           {"other=1; " + mine, 200},
           {"other=1;" + mine, 200},
           {"flag; " + mine + "; other=1", 200},
           {"qv_secret_0123456789abcdef=" + front->secret() + "; other=1", 403},
           {name + "=wrong; other=" + front->secret(), 403},
           {"x" + mine, 403},
       }) {
    r = c.Get("/", {{"Cookie", header}});
    ASSERT_TRUE(r) << header;
    EXPECT_EQ(r->status, status) << header;
  }

  ServeFront other(app, context, {});
  ASSERT_TRUE(other.bind());
  EXPECT_NE(other.cookie_name(), name);
}

// A port asked for is that port or a refusal naming it, never another one; a free port is never 0.
TEST_F(ServeLimits, AChosenPortIsThatPortOrARefusalNamingIt) {
  start();
  EXPECT_GT(port, 0);
  // A port another program holds (without sharing it).
  std::optional<qv::test::LoopbackListener> held(std::in_place);
  ASSERT_NE(held->port, 0);
  const int taken = held->port;
  ServeFront busy(app, context, {.port = taken});
  auto bound = busy.bind();
  held.reset();
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "Impossible d’écouter sur 127.0.0.1:" + std::to_string(taken) + ".");
  EXPECT_EQ(busy.port(), 0);
  // The lowest port: taken when the process may, refused by its number when it may not.
  ServeFront low(app, context, {.port = 1});
  bound = low.bind();
  EXPECT_EQ(bound ? std::to_string(*bound) : bound.error(),
            ::geteuid() == 0 ? "1" : "Impossible d’écouter sur 127.0.0.1:1.");
}

TEST(ServeContentType, OnlyJsonInUtf8) {
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type(" application/json ; charset = utf-8 "));
  EXPECT_FALSE(is_json_content_type("application/json;"));
  EXPECT_FALSE(is_json_content_type("application/json; charset=utf-8; x=y"));
  // The one parameter must be the charset, whatever value another one has.
  EXPECT_FALSE(is_json_content_type("application/json; boundary=utf-8"));
  EXPECT_FALSE(is_json_content_type("application/json; utf-8"));
  EXPECT_FALSE(is_json_content_type(""));
}

}  // namespace
}  // namespace unit_fronts_serve_limits
}  // namespace qv::fronts
