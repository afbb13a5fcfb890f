#pragma once
// The documentary server's knowledge and assistant routes ("/knowledge.json", "/project-knowledge/bundle",
// "/ostrel/…", "/glossary", …), over loopback HTTP: every GET or POST path answers the status, body and
// headers the test set for it (404 otherwise), or stalls until the test lets it go. Requests are kept in
// order, bodies and headers included.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

class DocumentaryServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool stall = false;  // held until release() (or the server stops), then answered
  };

  DocumentaryServer() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
        auto it = answers_.find(req.path);
        a = it == answers_.end() ? Answer{404, R"({"error":"absent"})"} : it->second;
        if (a.stall) {
          ++stalled_;
          changed_.notify_all();
          changed_.wait(lock, [&] { return released_ || stopping_; });
          --stalled_;
        }
      }
      res.status = a.status;
      for (const auto& [name, value] : a.headers) res.set_header(name, value);
      res.set_content(a.body, a.content_type);
    };
    server_.server().Get(R"(/.*)", handle);
    server_.server().Post(R"(/.*)", handle);
    server_.start();
  }
  ~DocumentaryServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    server_.stop();
  }

  void set(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
  }
  // Waits until a request is held by a stalling answer (false after `timeout`).
  bool wait_stalled(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stalled_ > 0; });
  }
  // Lets every stalled request (and every later one) be answered.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_) n += r.path == path ? 1 : 0;
    return n;
  }
  std::string url() const { return server_.url(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::vector<SeenRequest> requests_;
  int stalled_ = 0;
  bool released_ = false;
  bool stopping_ = false;
  LoopbackServer server_;
};

}  // namespace qv::fakes
