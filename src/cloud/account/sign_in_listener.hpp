#pragma once
// The loopback listener that receives the browser's return from the identity server: it binds 127.0.0.1 on a
// free port, serves GET "/" once when the `state` matches (the code, or the server's error), and notes a
// cancellation ("/?cancel=1"). Everything else is refused. It stops when destroyed.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::cloud {

struct SignInReturn {
  std::optional<std::string> code;   // the authorisation code
  std::optional<std::string> error;  // the identity server's refusal ("access_denied", …)
  bool cancelled = false;            // "/?cancel=1"
};

class SignInListener {
 public:
  // Binds the port; none when no port can be bound.
  static std::unique_ptr<SignInListener> start(std::string state, std::string issuer);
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
