// One exchange with a loopback documentary server: headers, retries and their waits, statuses read once,
// the reply cap and the cancel flag between attempts.

#include <atomic>
#include <memory>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cloud/documentary_client.hpp"
#include "cloud/documentary_messages.hpp"
#include "fakes/loopback_server.hpp"
#include "support/loopback_listener.hpp"

namespace unit_cloud_documentary_exchange {
namespace {

using namespace qv::cloud;
using qv::Result;
using std::chrono::milliseconds;

// Runs documentary requests against a local server that plays a scripted list of statuses, and
// compares the outcome with the exact sentence the user would read. A test calls serve() first,
// which starts the server and points the peer settings at it, then exchange(), which builds a
// client from the current settings and proof and performs the request. Waits between attempts are
// recorded instead of slept, so retry timing is checked without delay. The cancel flag lives
// outside the fixture and is cleared around each test.
class DocumentaryExchange : public ::testing::Test {
 protected:
  // A flag left set by one test would stop the exchanges of the next, hence the reset on both
  // sides.
  void SetUp() override { documentary_transfer_cancelled().store(false); }
  void TearDown() override { documentary_transfer_cancelled().store(false); }

  // Statuses are played in order and the last one repeats once the list runs out, so {404} would
  // answer 404 to a second attempt too. The list must not be empty, since size() - 1 would wrap
  // round.
  void serve(std::vector<int> statuses, std::string body = "{\"ok\":true}") {
    statuses_ = std::move(statuses);
    body_ = std::move(body);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads, so the position is taken with one atomic increment.
      const std::size_t n = served_++;
      {
        std::lock_guard lock(bodies_mutex_);
        bodies_.push_back(req.body);  // the server's log is taken before the body is read
      }
      const int status = statuses_[std::min(n, statuses_.size() - 1)];
      res.status = status;
      // The target is this same server, so a client that followed the redirect would show up as a
      // second request in its log.
      if (status == 302) res.set_header("Location", server_->url() + "/elsewhere");
      res.set_content(body_, "application/json");
    };
    server_ = std::make_unique<qv::fakes::LoopbackServer>();
    server_->server().Get(".*", handler);
    server_->server().Post(".*", handler);
    server_->start();
    peers.documentary_base = server_->url();
  }
  Result<std::string> exchange(std::string_view path, std::uint64_t cap = 1 << 20,
                               std::optional<std::string> body = std::nullopt) {
    // Built anew on each call, so a test may change the peers or the proof between two exchanges.
    auto client = documentary_client(peers, proof, DocumentaryTimeouts::Standard);
    if (!client) return std::unexpected(client.error());
    // A body selects POST and its absence GET. The verb holds whichever argument is evaluated
    // first, because an optional that was moved from still counts as engaged.
    return documentary_exchange(*client, body ? "POST" : "GET", path, token, std::move(body), cap,
                                [this](milliseconds m) { waits.push_back(m.count()); });
  }
  static std::string message(const Result<std::string>& r) { return r ? "ok:" + *r : r.error().message(); }

  std::unique_ptr<qv::fakes::LoopbackServer> server_;
  qv::fakes::LoopbackServer& server() { return *server_; }
  qv::platform::PeerSettings peers;
  std::optional<std::string> proof, token;
  std::vector<int> statuses_;
  std::string body_;
  std::atomic<std::size_t> served_{0};
  // In milliseconds, one entry per pause between attempts.
  std::vector<long> waits;
  std::mutex bodies_mutex_;
  std::vector<std::string> bodies_;
};

TEST_F(DocumentaryExchange, RetriesBusyRepliesWithGrowingWaitsAndSendsTheHeaders) {
  serve({503, 503, 200});
  proof = "preuve-é";
  token = "jeton";
  EXPECT_EQ(message(exchange("/api/publications", 1 << 20, std::string(R"({"a":1})"))), R"(ok:{"ok":true})");
  // Three attempts leave two pauses, the second twice the first; none follows the final answer.
  EXPECT_EQ(waits, (std::vector<long>{300, 600}));
  const auto seen = server().seen();
  ASSERT_EQ(seen.size(), 3u);
  // The body has to go out again in full on each attempt, not just on the first.
  EXPECT_EQ(bodies_, (std::vector<std::string>(3, R"({"a":1})")));
  for (const auto& r : seen) {
    EXPECT_EQ(r.path, "/api/publications");
    EXPECT_EQ(r.header("x-quentrovia-reference-fields"), "previousReference");
    EXPECT_EQ(r.header("x-quentrovia-device-proof"), "preuve-é");
    EXPECT_EQ(r.header("Authorization"), "Bearer jeton");
    EXPECT_EQ(r.header("Accept-Encoding"), "identity");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("User-Agent"), "Quentrovia-Studio-References/2");
  }
}

TEST_F(DocumentaryExchange, WithoutProofOrTokenThoseHeadersAreLeftOut) {
  serve({200});
  ASSERT_TRUE(exchange("/library.json"));
  const auto r = server().seen().at(0);
  EXPECT_FALSE(r.headers.contains("x-quentrovia-device-proof"));
  EXPECT_FALSE(r.headers.contains("Authorization"));
  EXPECT_FALSE(r.headers.contains("Content-Type"));
}

// The request as it leaves, read off the socket: the loopback fake's parser keeps no header without a value.
TEST_F(DocumentaryExchange, AnEmptyDeviceProofIsSentAsAnEmptyHeader) {
  const qv::test::LoopbackListener listening;
  ASSERT_NE(listening.port, 0);
  const int listener = listening.fd;
  std::string received;
  // Serves a single connection by hand and blocks in accept() until the exchange below connects.
  std::thread server([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    // A GET has no body, so the blank line marks the end of the request. Headers may arrive in
    // several pieces, hence the loop.
    while (received.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)::send(connection, reply.data(), reply.size(), 0);
    ::close(connection);
  });
  peers.documentary_base = "http://127.0.0.1:" + std::to_string(listening.port);
  // An empty proof is not the same as no proof: the header is still sent, with nothing after the
  // colon.
  proof = "";
  EXPECT_EQ(message(exchange("/library.json")), "ok:{}");
  // The thread writes into received, so it must have finished before the text is searched.
  server.join();
  // The line breaks on both sides prove the header stands on a line of its own with no value, not
  // even a space.
  EXPECT_NE(received.find("\r\nx-quentrovia-device-proof:\r\n"), std::string::npos) << received;
}

TEST_F(DocumentaryExchange, StatusesAreAskedOnceOrThriceAndToldByTheirSentence) {
  struct Case {
    std::vector<int> statuses;
    std::string path;
    std::string body;
    std::string message;
    std::size_t requests;
  };
  // The server's own explanation, which the 422 sentence below quotes before adding its advice.
  const std::string refusal = R"({"error":"Édition rejetée lors de la revue métier"})";
  const Case cases[] = {
      {{404}, "/objects/x.pdf", "{}", "Le serveur documentaire a répondu HTTP 404. Aucune activation partielle.", 1},
      {{302}, "/library.json", "{}", "Le serveur documentaire a répondu HTTP 302. Aucune activation partielle.", 1},
      {{403}, "/library.json?x=1", "{}", "Catalogue NS1 non autorisé : demandez-le à votre administrateur", 1},
      {{422}, "/api/publications", refusal,
       "Publication refusée : Édition rejetée lors de la revue métier. Cette édition a été rejetée lors de sa revue. "
       "Consultez sa décision dans « Documents à valider » avant de poursuivre.",
       1},
      {{500, 502, 429}, "/library.json", "{}", "Le serveur documentaire a répondu HTTP 429. Aucune activation partielle.",
       3},
  };
  for (const auto& c : cases) {
    // serve() does not rewind the position. Without this the last case would start at 4, be
    // clamped to index 2 and answer 429 three times, never playing 500 and 502.
    served_ = 0;
    waits.clear();
    serve(c.statuses, c.body);
    EXPECT_EQ(message(exchange(c.path)), c.message) << c.path;
    EXPECT_EQ(server().seen().size(), c.requests) << c.path;
  }
}

TEST_F(DocumentaryExchange, TheCapHoldsToTheByte) {
  serve({200}, std::string(100, 'x'));
  // The cap is inclusive: 100 bytes pass under a cap of 100 and fail under 99.
  EXPECT_EQ(message(exchange("/a", 100)), "ok:" + std::string(100, 'x'));
  EXPECT_EQ(message(exchange("/a", 99)), "Réponse trop volumineuse.");
}

// A refusal is read up to its own 4,096 bytes whatever the caller's cap, and a refusal cut short is read
// from what arrived; a success cut short is an interrupted connection.
TEST_F(DocumentaryExchange, ARefusalIsReadToItsOwnCapAndFromWhatArrivedBeforeABreak) {
  const std::string refusal = R"({"error":"Édition rejetée lors de la revue métier"})";
  const std::string told =
      "Publication refusée : Édition rejetée lors de la revue métier. Cette édition a été rejetée lors de sa revue. "
      "Consultez sa décision dans « Documents à valider » avant de poursuivre.";
  // The general sentence for a 422, expected whenever the server's explanation cannot be used.
  const std::string status422 = documentary_status_message(422).message();
  // Trailing spaces are legal after a JSON value, so only the length changes and not the meaning.
  // n must be at least the refusal's own length, or the subtraction wraps.
  auto padded = [&](std::size_t n) { return refusal + std::string(n - refusal.size(), ' '); };
  struct Case {
    int status;
    std::string body;
    bool cut;  // the server declares more than it sends, then drops the connection
    std::uint64_t cap;
    std::string message;
  };
  // At 4,096 bytes the refusal is quoted although the caller allowed 1,024; one byte more loses
  // the explanation even when the caller allows a megabyte. Cut after the whole JSON it is still
  // quoted, but its first 20 bytes do not parse and give the general sentence. A 200 obeys the
  // caller's cap alone.
  const Case cases[] = {
      {422, padded(4096), false, 1024, told},
      {422, padded(4097), false, 1024, status422},
      {422, padded(4097), false, 1 << 20, status422},
      {422, refusal, true, 1 << 20, told},
      {422, refusal.substr(0, 20), true, 1 << 20, status422},
      {200, refusal, true, 1 << 20, "Connexion interrompue."},
      {200, std::string(1024, 'x'), false, 1024, "ok:" + std::string(1024, 'x')},
      {200, std::string(1025, 'x'), false, 1024, "Réponse trop volumineuse."},
  };
  for (const auto& c : cases) {
    server_ = std::make_unique<qv::fakes::LoopbackServer>();
    server_->server().Get(".*", [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.cut) {
        res.set_content(c.body, "application/json");
        return;
      }
      // The provider runs after this handler has returned, so it carries its own copy of the text.
      const std::string body = c.body;
      // Announces 100 bytes more than will come; returning false then drops the connection,
      // leaving the client with a known status and a short body.
      res.set_content_provider(body.size() + 100, "application/json",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body.data(), body.size());
                                 return false;
                               });
    });
    server_->start();
    peers.documentary_base = server_->url();
    EXPECT_EQ(message(exchange("/api/publications", c.cap)), c.message) << c.status << " " << c.body.size();
    // Even a connection broken in mid-body is not retried once the status has arrived.
    EXPECT_EQ(server().seen().size(), 1u);
  }
}

TEST_F(DocumentaryExchange, ACancelDuringTheWaitStopsBeforeTheNextRequest) {
  serve({503, 200});
  auto client = documentary_client(peers, std::nullopt, DocumentaryTimeouts::Standard);
  ASSERT_TRUE(client);
  // Calls the exchange directly because the wait callback is the hook needed here: it raises the
  // flag after the 503, and the 200 waiting next in the script must never be requested.
  auto r = documentary_exchange(*client, "GET", "/library.json", std::nullopt, std::nullopt, 1024,
                                [](milliseconds) { documentary_transfer_cancelled().store(true); });
  EXPECT_EQ(message(r), "Opération annulée — données validées conservées.");
  EXPECT_EQ(server().seen().size(), 1u);
}

TEST_F(DocumentaryExchange, ARefusedConnectionIsTriedThriceThenTold) {
  // No server is started; nothing is expected to listen on port 1, so each attempt is refused at
  // once. Failed connections follow the same 300 and 600 pauses as busy replies.
  peers.documentary_base = "http://127.0.0.1:1";
  EXPECT_EQ(message(exchange("/library.json")),
            "Connexion au serveur documentaire impossible. Vérifiez votre réseau, VPN ou proxy, puis réessayez. La "
            "bibliothèque installée reste disponible ; aucun référentiel n’a été supprimé.");
  EXPECT_EQ(waits, (std::vector<long>{300, 600}));
}

TEST(DocumentaryClient, ADeviceProofWithALineFeedIsRefused) {
  qv::platform::PeerSettings peers;
  // A line feed inside a header value would end the header early and turn the rest into another
  // line. The client is refused at construction, before any request, while an empty proof is
  // accepted.
  auto client = documentary_client(peers, std::string_view("a\nb"), DocumentaryTimeouts::Standard);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(), kDocumentaryStorageMessage);
  EXPECT_TRUE(documentary_client(peers, std::string_view(""), DocumentaryTimeouts::Standard));
}

}  // namespace

namespace {

// A server that does not answer within the time limit is reported as a timeout, not as a lost connection.
TEST(DocumentaryTransport, AStalledServerIsATimeout) {
  qv::fakes::LoopbackServer server;
  server.server().Get("/library.json", [](const httplib::Request&, httplib::Response& res) {
    // Five times the 300 ms allowed below, so the time limit is what ends the request, not the
    // small body.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("{}", "application/json");
  });
  server.start();
  qv::platform::HttpRequest request;
  request.url = server.url() + "/library.json";
  qv::platform::HttpOptions options;
  options.body_limit = 1024;
  options.total_timeout = std::chrono::milliseconds(300);
  // Goes straight to the transport, beneath the retries, so one attempt yields the raw error that
  // is then turned into its sentence.
  auto reply = qv::platform::http_perform(request, options);
  ASSERT_FALSE(reply);
  EXPECT_EQ(qv::cloud::documentary_transport_message(reply.error()).message(),
            "Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans quelques instants. La "
            "bibliothèque installée reste disponible ; aucun référentiel n’a été supprimé.");
}

// A cap per status holds an answer of that status to it, declared or not, while another status keeps the
// general cap: a long refusal is stopped at its own cap where the success it stands for would be read.
TEST(DocumentaryTransport, ACapPerStatusHoldsOnlyThatStatus) {
  struct Case {
    int status;
    bool declared;  // a Content-Length, or a body in chunks
    bool read;
  };
  const Case cases[] = {{422, true, false}, {422, false, false}, {200, true, true}, {200, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.declared ? " declared" : " chunked"));
    qv::fakes::LoopbackServer server;
    // Sits between the two caps, 4,096 and 1,048,576, so the status alone decides whether it is
    // read.
    const std::string body(10'000, 'x');
    server.server().Get("/a", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (c.declared) {
        res.set_content(body, "application/json");
        return;
      }
      // Sends 1,000 bytes per call, at offsets 0 to 9,000, then ends at 10,000. With no length
      // announced, the cap can only be enforced by counting what arrives.
      res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) sink.write(body.data() + offset, 1000);
        else sink.done();
        return true;
      });
    });
    server.start();
    qv::platform::HttpRequest request;
    request.url = server.url() + "/a";
    qv::platform::HttpOptions options;
    options.body_limit = 1 << 20;
    options.body_limit_for = [](long status) -> std::uint64_t { return status == 422 ? 4096 : 1 << 20; };
    auto reply = qv::platform::http_perform(request, options);
    if (c.read) {
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body.size(), body.size());
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().kind, qv::platform::HttpError::Kind::BodyTooLarge);
      // The error keeps the status, so a caller can tell an overlong refusal from an overlong
      // success.
      EXPECT_EQ(reply.error().status, 422);
    }
  }
}

}  // namespace

}  // namespace unit_cloud_documentary_exchange
