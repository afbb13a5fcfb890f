#pragma once
// The `serve` front: the application's origin, commands and events over HTTP on 127.0.0.1 only,
// for a browser and the end-to-end tests. The wire protocol is described in bridge.hpp.
//
// Every request must carry the per-launch secret (query "secret", header "X-Quentrovia-Secret" or
// the cookie set from the query), one Host of exactly 127.0.0.1:<port>, and no Origin other than
// http://127.0.0.1:<port>; anything else is answered 403 as soon as its head is read, before any
// worker or route is involved. The cookie's name is drawn per launch (cookies ignore ports) and it is a
// session cookie: the secret it carries dies with this process.
// A body over the request limit is refused unread (413), and so is a body without Content-Length (411).
// Event streams and requests still sending their head hold no worker (see loopback_server.hpp).

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "router/router.hpp"
#include "startup/config.hpp"

namespace qv::fronts {

struct ServeOptions {
  int port = 0;            // 0: a free port chosen by the system
  std::string secret;      // empty: 32 random bytes as hex
  std::string launch_id;   // names the secret's cookie; empty: 8 random bytes as hex
  bool echo_route = false; // POST /__echo answers its body (the benchmark's baseline)
  std::size_t max_body = platform::process_request_limits().request_bytes;
  std::chrono::milliseconds head_deadline{10'000};  // a request's head must be whole within it
  // Non-empty: the save and folder dialogs answer this existing directory without a prompt (see
  // platform/export_folder_dialog.hpp). Empty: every save is refused, as no dialog can be shown.
  std::filesystem::path export_dir;
};

class ServeFront {
 public:
  ServeFront(App& app, const startup::AppContext& context, ServeOptions options = {});
  ~ServeFront();
  ServeFront(const ServeFront&) = delete;
  ServeFront& operator=(const ServeFront&) = delete;

  // Binds 127.0.0.1 and answers the port, or the failure text (a missing export directory too, checked first).
  std::expected<int, std::string> bind();
  // Serves until stop(); the app's events go to the connected pages meanwhile.
  void run();
  void stop();

  int port() const;
  const std::string& secret() const;
  // "http://127.0.0.1:<port>/?secret=<secret>"
  std::string address() const;
  // The name of this launch's secret cookie, and the id it is made of.
  std::string cookie_name() const;
  const std::string& launch_id() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Constant-time comparison of secrets.
bool same_secret(std::string_view a, std::string_view b);
// A request body's type as /ipc takes it: application/json, with no parameter but charset=utf-8.
bool is_json_content_type(std::string_view value);

}  // namespace qv::fronts
