/*
 * Turns the browser's return to a loopback address into a result that a waiting thread can
 * collect. The HTTP server's threads run the request handler, which checks the target and the
 * state, records a code, an error or a cancellation under a mutex and signals the waiter. Issuer,
 * state and port are set before serving begins and not changed afterwards, so the handler reads
 * them without the lock.
 */
#include "cloud/account/sign_in_listener.hpp"

#include <condition_variable>
#include <mutex>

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
  int port = 0;
  std::mutex mutex;
  std::condition_variable changed;
  SignInReturn result;
  bool returned = false;  // the browser came back (served once)
  // Last, so that it stops before what its answers use goes.
  std::unique_ptr<LoopbackHttp> http;

  LoopbackPage handle(std::string_view method, std::string_view target) {
    const std::string redirect = "http://127.0.0.1:" + std::to_string(port);
    bool cancel = false;
    const bool allowed = sign_in_navigation_allowed(redirect + std::string(target), issuer, redirect + "/", cancel);
    std::lock_guard lock(mutex);
    LoopbackPage page;
    if (cancel) {
      result.cancelled = true;
      changed.notify_all();
      page.status = 200;
      page.html = kCancelledPage;
      return page;
    }
    // The page still holds its default 404 here, and `returned` stays unset, so a stray request
    // does not use up the single return.
    if (!allowed || method != "GET") return page;
    const auto q = target.find('?');
    const std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    if (returned || identity_protocol::query_value(query, "state") != state) {
      // Not this sign-in's return (or already served): nothing is taken from it.
      page.status = 400;
      return page;
    }
    returned = true;
    result.code = identity_protocol::query_value(query, "code");
    result.error = identity_protocol::query_value(query, "error");
    // A return with neither value still ends as an error, so a waiter woken by `returned` finds a
    // code or an error.
    if (!result.code && !result.error) result.error = "no_code";
    changed.notify_all();
    page.status = 200;
    page.no_store = true;
    page.html = kDonePage;
    return page;
  }
};

std::unique_ptr<SignInListener> SignInListener::start(std::string state, std::string issuer,
                                                      std::unique_ptr<LoopbackHttp> http) {
  if (!http || http->port() <= 0) return nullptr;
  std::unique_ptr<SignInListener> listener(new SignInListener());
  listener->impl_ = std::make_unique<Impl>();
  Impl& impl = *listener->impl_;
  impl.state = std::move(state);
  impl.issuer = std::move(issuer);
  impl.port = http->port();
  impl.http = std::move(http);
  // Comes last because requests may arrive at once on other threads and the handler needs the
  // fields above.
  impl.http->serve([&impl](std::string_view method, std::string_view target) { return impl.handle(method, target); });
  return listener;
}

SignInListener::~SignInListener() {
  if (impl_) impl_->http.reset();
}

std::string SignInListener::redirect_uri() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

std::optional<SignInReturn> SignInListener::wait(std::chrono::seconds limit, const std::function<bool()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(impl_->mutex);
  while (!impl_->returned && !impl_->result.cancelled) {
    // `stop` runs with the mutex held, so a slow one delays the handler's answer.
    if (stop && stop()) {
      SignInReturn r;
      r.cancelled = true;
      return r;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The short wait bounds how late `stop` and the deadline are noticed, about 200 ms, when no
    // signal comes.
    impl_->changed.wait_for(lock, std::chrono::milliseconds(200));
  }
  return impl_->result;
}

}  // namespace qv::cloud
