// The HTTP side of the sign-in's loopback listener (cloud/account/sign_in_listener.hpp), in libqv_serve.so with
// the other users of cpp-httplib: the account service keeps the rules and the pages, this file only carries them.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "cloud/account/sign_in_listener.hpp"
#include "startup/serve_library.hpp"

namespace qv::fronts {
namespace {

// One browser return is expected: two threads, short time-outs and no kept-alive connection are plenty.
class SignInHttp final : public cloud::LoopbackHttp {
 public:
  SignInHttp() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_.set_read_timeout(5, 0);
    server_.set_write_timeout(5, 0);
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  ~SignInHttp() override {
    if (thread_.joinable()) {
      // stop() does nothing until the loop runs: a listener dropped at once (the browser would not open) would
      // otherwise wait here for ever.
      while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      server_.stop();
      thread_.join();
    }
  }

  int port() const override { return port_; }

  void serve(Answer answer) override {
    answer_ = std::move(answer);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      cloud::LoopbackPage page = answer_(req.method, req.target);
      res.status = page.status;
      if (page.no_store) res.set_header("Cache-Control", "no-store");
      if (!page.html.empty()) res.set_content(page.html, "text/html; charset=utf-8");
    });
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  Answer answer_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace
}  // namespace qv::fronts

extern "C" qv::cloud::LoopbackHttp* qv_open_sign_in_http() {
  auto http = std::make_unique<qv::fronts::SignInHttp>();
  if (http->port() <= 0) return nullptr;
  return http.release();
}
