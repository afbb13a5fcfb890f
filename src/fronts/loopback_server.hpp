#pragma once
// cpp-httplib's server with its connection handling replaced, for a listener any local user can reach.
//
// A thread pool worker per connection lets a few idle or slow clients freeze every request. Here:
// - one reception thread reads each request's head, within an overall deadline, holding no worker;
// - the gate judges the head (secret, Host, Origin, size) before anything costly, and may answer at once;
// - event streams are written by the reception thread too: a subscriber holds no worker;
// - a worker is taken only by a request let through with its head complete; it keeps the kept-alive
//   connection for its next requests (within the head deadline) until another request needs a worker,
//   and then gives it back to the reception.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <httplib.h>

#include "fronts/bridge.hpp"

namespace qv::fronts {

// The gate's word on one request head.
struct GateAnswer {
  enum class Kind { kPass, kAnswer, kEvents };
  Kind kind = Kind::kPass;
  int status = 0;            // kAnswer
  std::string body;          // kAnswer
  std::string type = "text/plain; charset=utf-8";  // kAnswer: the body's Content-Type
  httplib::Headers headers;  // sent with the answer or the stream's head

  // The gate's own answer to a request it stops: `status` with a plain text body.
  static GateAnswer answer(int status, std::string body, httplib::Headers headers = {}) {
    GateAnswer a;
    a.kind = Kind::kAnswer;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
  }
};

class LoopbackServer final : public httplib::Server {
 public:
  struct Limits {
    std::chrono::milliseconds head_deadline{10'000};  // from connection (or end of the previous reply) to a whole head
    std::size_t max_head_bytes = 32 * 1024;
    std::size_t max_pending = 256;  // connections waiting for their head; the oldest gives way
    std::size_t max_streams = 32;   // open event streams; more are answered 503
    std::size_t workers = 8;
    std::chrono::milliseconds stream_keep_alive{10'000};
  };
  using Gate = std::function<GateAnswer(const httplib::Request& head)>;

  LoopbackServer(Limits limits, Gate gate, EventHub& hub);
  ~LoopbackServer() override;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Serves the bound socket until shutdown().
  bool run();
  // Stops listening, ends every stream and connection and waits for the workers. Idempotent.
  void shutdown();
  // From a handler: the connection is closed once the current reply is written.
  static void close_after_request();

  std::size_t open_streams() const;

 private:
  struct Conn;
  struct Impl;
  friend struct Impl;

  bool process_and_close_socket(socket_t sock) override;
  void serve_one(const std::shared_ptr<Conn>& conn);

  std::unique_ptr<Impl> impl_;
};

// A request head as the gate sees it (request line, path, query parameters and headers), or nothing when
// it is not one. Exposed for tests.
std::optional<httplib::Request> parse_head(std::string_view head);

}  // namespace qv::fronts
