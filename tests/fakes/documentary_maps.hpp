#pragma once
// The documentary server's map proxy: POST "/v1/maps/embed-key", "/v1/maps/autocomplete" and
// "/v1/maps/place". Each path answers the status and body the test set; the requests' bodies and
// headers are kept in order.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

class DocumentaryMaps {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };

  DocumentaryMaps() {
    for (const char* path : {"/v1/maps/embed-key", "/v1/maps/autocomplete", "/v1/maps/place"}) {
      server_.server().Post(path, [this, path](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        posts_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
        auto it = answers_.find(path);
        const Answer a = it == answers_.end() ? Answer{200, "null"} : it->second;
        res.status = a.status;
        res.set_content(a.body, "application/json");
      });
    }
    server_.start();
  }

  void set(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
  }
  std::vector<SeenRequest> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  std::string url() const { return server_.url(); }
  LoopbackServer& server() { return server_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<SeenRequest> posts_;
  LoopbackServer server_;
};

}  // namespace qv::fakes
