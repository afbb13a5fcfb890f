#pragma once
// The loopback listener that receives the browser's return from the identity server: it binds 127.0.0.1 on a
// free port, serves GET "/" once when the `state` matches (the code, or the server's error), and notes a
// cancellation ("/?cancel=1"). Everything else is refused. It stops when destroyed.
//
// The rules are here; the HTTP server under them (cpp-httplib, which brings the TLS stack) lives in
// libqv_serve.so, opened on the first sign-in, so that a start never loads it. Start-up hands the account
// service its opener (`Cloud::open_sign_in_http`).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cloud {

struct SignInReturn {
  std::optional<std::string> code;   // the authorisation code
  std::optional<std::string> error;  // the identity server's refusal ("access_denied", …)
  bool cancelled = false;            // "/?cancel=1"
};

// The listener's answer to one GET request: a status and, when not empty, an HTML page.
struct LoopbackPage {
  int status = 404;
  std::string html;       // sent as "text/html; charset=utf-8"
  bool no_store = false;  // "Cache-Control: no-store"
};

// The HTTP side: bound to 127.0.0.1 on a free port when made; serves on threads of its own once `serve` is
// called, until destroyed (which waits for a request being answered).
class LoopbackHttp {
 public:
  using Answer = std::function<LoopbackPage(std::string_view method, std::string_view target)>;
  virtual ~LoopbackHttp() = default;
  virtual int port() const = 0;
  // Called once; `answer` is called from the server's threads.
  virtual void serve(Answer answer) = 0;
};

class SignInListener {
 public:
  // Serves on `http` (none when it could not bind a port: none then either).
  static std::unique_ptr<SignInListener> start(std::string state, std::string issuer, std::unique_ptr<LoopbackHttp> http);
  ~SignInListener();
  SignInListener(const SignInListener&) = delete;
  SignInListener& operator=(const SignInListener&) = delete;

  // "http://127.0.0.1:{port}/"
  std::string redirect_uri() const;

  // Waits until the browser returns, a cancellation is noted, `stop()` answers true, or the time is up
  // (none then).
  std::optional<SignInReturn> wait(std::chrono::seconds limit, const std::function<bool()>& stop);

 private:
  SignInListener() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::cloud
