#pragma once
// The central platform's VT-book routes on a loopback server: each route answers the reply it was given
// (status, body, an optional wait first) and checks nothing itself; tests read what it received.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds wait{0};
};

class CentralPlatform {
 public:
  CentralPlatform() { setup(); }
  // Over TLS with a certificate of the test CA.
  CentralPlatform(const std::string& cert_file, const std::string& key_file) : server_(cert_file, key_file) { setup(); }

  void set(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // Runs while the request is answered, before the reply leaves.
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
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : seen()) n += r.path == path ? 1 : 0;
    return n;
  }

 private:
  void setup() {
    server_.server().Post(R"(/v1/cahier-vt/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      ScriptedReply reply{404, "", {}};
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
        if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
        hook = hook_;
      }
      if (hook) hook();
      if (reply.wait.count() > 0) std::this_thread::sleep_for(reply.wait);
      res.status = reply.status;
      if (!reply.body.empty() || reply.status == 200) res.set_content(reply.body, "application/json");
    });
    server_.start();
  }

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
  std::function<void()> hook_;
  std::vector<SeenRequest> seen_;
};

}  // namespace qv::fakes
