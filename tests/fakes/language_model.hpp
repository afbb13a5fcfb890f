#pragma once
// The local language-model server's chat API ("/api/chat") over loopback HTTP: it answers a scripted draft
// (the assistant message's content), or a status of its own, or stalls until told; the requests are kept.
// A server that was stopped stands for one that is down.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

class LanguageModel {
 public:
  LanguageModel() {
    server_.server().Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      requests_.push_back(nlohmann::json::parse(req.body, nullptr, false));
      if (stall_) {
        ++stalled_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || stopping_; });
        --stalled_;
      }
      res.status = status_;
      nlohmann::json reply = {{"model", "fake"}, {"done", true},
                              {"message", {{"role", "assistant"}, {"content", content_}}}};
      res.set_content(reply.dump(), "application/json");
    });
    server_.start();
  }
  ~LanguageModel() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    server_.stop();
  }

  // The assistant message's content of the next replies, and their status.
  void answer(std::string content, int status = 200) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    status_ = status;
  }
  void stall() {
    std::lock_guard lock(mutex_);
    stall_ = true;
  }
  bool wait_stalled(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stalled_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Stops listening: the next requests find no server.
  void go_down() { server_.stop(); }
  std::vector<nlohmann::json> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url() const { return server_.url(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> requests_;
  std::string content_ = R"({"text":"","citations":[]})";
  int status_ = 200;
  bool stall_ = false;
  int stalled_ = 0;
  bool released_ = false;
  bool stopping_ = false;
  LoopbackServer server_;
};

}  // namespace qv::fakes
