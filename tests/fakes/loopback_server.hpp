#pragma once
// A loopback HTTP or HTTPS server for tests: binds 127.0.0.1 on a free port, serves on its own thread,
// and keeps a log of the requests it received (method, path, query pairs, headers, body).

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::fakes {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string target;  // path and raw query as received
  httplib::Params params;
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackServer {
 public:
  // Plain HTTP.
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
  // HTTPS with the given certificate chain and key (PEM files).
  LoopbackServer(const std::string& cert_file, const std::string& key_file)
      : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {}
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() { stop(); }

  httplib::Server& server() { return *server_; }

  // Starts serving on `host` (a loopback address), on `port` when one is given, else on a free one; the routes
  // must be set before.
  void start(const std::string& host = "127.0.0.1", int port = 0) {
    host_ = host;
    // Logged before the handler runs, so that a client never sees an answer before its request is counted.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = port == 0 ? server_->bind_to_any_port(host_) : (server_->bind_to_port(host_, port) ? port : -1);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens from the bind on; wait for the accept loop all the same.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  // Serves again on the same port after a stop (a peer back on the network).
  bool resume() {
    if (thread_.joinable() || !server_->bind_to_port(host_, port_)) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  int port() const { return port_; }
  std::string url() const { return url(host_); }
  std::string url(const std::string& host) const {
    return std::string(is_tls() ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }
  bool is_tls() const { return dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr; }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : seen_) n += r.path == path ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string host_ = "127.0.0.1";
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace qv::fakes
