#pragma once
// The documentary server's "/ns1-symbols" on a loopback HTTPS server: GET and POST answer the scripted replies
// in order (the last one again once the script is spent), each a status and a body, or a body that stalls
// after its first bytes; a hook runs while a request is answered. It checks nothing itself: tests read what
// it received.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

struct SymbolsReply {
  int status = 200;
  std::string body;
  bool stall = false;  // the first bytes of the body, then nothing for a long while
  std::string location;
};

class Ns1SymbolsServer {
 public:
  Ns1SymbolsServer(const std::string& cert_file, const std::string& key_file) : server_(cert_file, key_file) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      SymbolsReply reply;
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
        if (!script_.empty()) {
          reply = script_.front();
          if (script_.size() > 1) script_.pop_front();
        }
        hook = hook_;
      }
      if (hook) hook();
      res.status = reply.status;
      if (!reply.location.empty()) res.set_header("Location", reply.location);
      if (reply.stall) {
        const std::string body = reply.body;
        res.set_content_provider(body.size() + 1000, "application/json",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write(body.data(), body.size());
                                   std::this_thread::sleep_for(std::chrono::seconds(3));
                                   return false;
                                 });
        return;
      }
      if (!reply.body.empty()) res.set_content(reply.body, "application/json");
    };
    server_.server().Get("/ns1-symbols", handler);
    server_.server().Post("/ns1-symbols", handler);
    server_.start();
  }

  // The replies of the next requests, in order.
  void script(std::vector<SymbolsReply> replies) {
    std::lock_guard lock(mutex_);
    script_.assign(replies.begin(), replies.end());
  }
  void on_request(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::string url() const { return server_.url(); }
  // The requests answered, bodies included (read by the route, after the server's own log).
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  void stop() { server_.stop(); }

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::deque<SymbolsReply> script_;
  std::function<void()> hook_;
  std::vector<SeenRequest> seen_;
};

}  // namespace qv::fakes
