#pragma once
// An opener that plays the user's browser at sign-in: it asks the identity server's authorisation address
// (without following the redirect), then goes where the server sent it (the program's loopback listener).
// `idle` leaves the page open without going anywhere (a user who never signs in).

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.hpp"

namespace qv::test {

class BrowserDouble : public qv::platform::Opener {
 public:
  ~BrowserDouble() override { join(); }

  bool open_uri(std::string_view uri) override {
    std::lock_guard lock(mutex_);
    opened.emplace_back(uri);
    if (idle) return true;
    threads_.emplace_back([this, target = std::string(uri)] { visit(target); });
    return true;
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  std::vector<std::string> opened;
  std::atomic<bool> idle{false};
  // What the listener answered the browser ("" until it did).
  std::string landed;
  int landed_status = 0;

  // The browser's two steps for one sign-in address: the listener's answer, none when the identity server sent
  // the browser nowhere.
  static httplib::Result follow_sign_in(const std::string& url) {
    auto [origin, path] = split(url);
    httplib::Client server(origin);
    auto first = server.Get(path);
    if (!first || first->status != 302) return httplib::Result(nullptr, httplib::Error::Unknown);
    auto [back_origin, back_path] = split(first->get_header_value("Location"));
    httplib::Client listener(back_origin);
    return listener.Get(back_path);
  }

 private:
  static std::pair<std::string, std::string> split(const std::string& url) {
    const auto start = url.find("://") + 3;
    const auto path = url.find('/', start);
    return {url.substr(0, path), path == std::string::npos ? "/" : url.substr(path)};
  }

  void visit(const std::string& url) {
    auto second = follow_sign_in(url);
    std::lock_guard lock(mutex_);
    if (second) {
      landed = second->body;
      landed_status = second->status;
    }
  }

  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace qv::test
