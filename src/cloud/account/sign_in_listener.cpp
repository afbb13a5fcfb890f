#include "cloud/account/sign_in_listener.hpp"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cloud/account/account.hpp"
#include "identity_protocol/tokens.hpp"

namespace qv::cloud {
namespace {

constexpr std::string_view kDonePage =
    "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>Quentrovia Studio</title>"
    "<body><p>Connexion terminée. Vous pouvez fermer cette page et revenir à Quentrovia Studio.</p></body></html>";
constexpr std::string_view kCancelledPage =
    "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>Quentrovia Studio</title>"
    "<body><p>Connexion annulée.</p></body></html>";

}  // namespace

struct SignInListener::Impl {
  std::string state;
  std::string issuer;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::condition_variable changed;
  SignInReturn result;
  bool returned = false;  // the browser came back (served once)

  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string redirect = "http://127.0.0.1:" + std::to_string(port);
    bool cancel = false;
    const bool allowed = sign_in_navigation_allowed(redirect + req.target, issuer, redirect + "/", cancel);
    std::lock_guard lock(mutex);
    if (cancel) {
      result.cancelled = true;
      changed.notify_all();
      res.status = 200;
      res.set_content(std::string(kCancelledPage), "text/html; charset=utf-8");
      return;
    }
    if (!allowed || req.method != "GET") {
      res.status = 404;
      return;
    }
    const auto q = req.target.find('?');
    const std::string_view query = q == std::string::npos ? std::string_view{} : std::string_view(req.target).substr(q + 1);
    if (returned || identity::query_value(query, "state") != state) {
      // Not this sign-in's return (or already served): nothing is taken from it.
      res.status = 400;
      return;
    }
    returned = true;
    result.code = identity::query_value(query, "code");
    result.error = identity::query_value(query, "error");
    if (!result.code && !result.error) result.error = "no_code";
    changed.notify_all();
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(kDonePage), "text/html; charset=utf-8");
  }
};

std::unique_ptr<SignInListener> SignInListener::start(std::string state, std::string issuer) {
  std::unique_ptr<SignInListener> listener(new SignInListener());
  listener->impl_ = std::make_unique<Impl>();
  Impl& impl = *listener->impl_;
  impl.state = std::move(state);
  impl.issuer = std::move(issuer);
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(2); };
  impl.server.set_read_timeout(5, 0);
  impl.server.set_write_timeout(5, 0);
  impl.server.set_keep_alive_max_count(1);
  impl.server.Get(".*", [&impl](const httplib::Request& req, httplib::Response& res) { impl.handle(req, res); });
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) return nullptr;
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  return listener;
}

SignInListener::~SignInListener() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string SignInListener::redirect_uri() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

std::optional<SignInReturn> SignInListener::wait(std::chrono::seconds limit, const std::function<bool()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(impl_->mutex);
  while (!impl_->returned && !impl_->result.cancelled) {
    if (stop && stop()) {
      SignInReturn r;
      r.cancelled = true;
      return r;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    impl_->changed.wait_for(lock, std::chrono::milliseconds(200));
  }
  return impl_->result;
}

}  // namespace qv::cloud
