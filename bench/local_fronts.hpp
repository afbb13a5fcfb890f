#pragma once
// What the front benchmarks share: an application set up as the program sets it up, on a fresh data folder;
// the `serve` front on its own thread with a raw client; and the `ipc` front on its own thread through pipes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
#include "database/cipher/profile_key.hpp"
#include "domain/helpers.hpp"
#include "fronts/ipc_front.hpp"
#include "fronts/serve.hpp"
#include "router/router.hpp"
#include "startup/config.hpp"
#include "startup/setup.hpp"

#include "raw_http_client.hpp"

namespace qv::bench {

// The application with its local services, its XDG folders under a fresh folder removed at the end. With a
// profile key, every database of the folder is encrypted with it, as a bound profile's are.
class LocalApp {
 public:
  explicit LocalApp(std::string_view name, bool legacy = true, database::SharedProfileKey key = nullptr)
      : dir_(std::filesystem::temp_directory_path() / ("qv-bench-" + std::string(name) + "-" + new_id())) {
    std::filesystem::create_directories(dir_);
    if (key != nullptr && !database::register_profile_key(dir_, std::move(key))) return;
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    app_.runtime = &runtime_;
    app_.legacy_mode = legacy;
    ready_ = startup::setup_local_services(app_, services_).has_value();
  }
  ~LocalApp() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LocalApp(const LocalApp&) = delete;
  LocalApp& operator=(const LocalApp&) = delete;

  bool ready() const { return ready_; }
  const std::filesystem::path& dir() const { return dir_; }
  App& app() { return app_; }

  // A command's reply, parsed; nothing on a failure.
  std::optional<nlohmann::json> call(const std::string& command, const nlohmann::json& args) {
    auto r = router::call_blocking(app_, command, args);
    if (!r) return std::nullopt;
    return nlohmann::json::parse(std::string(*r));
  }

  // Creates the administrator, signs in and creates one active project: its id, or nothing on a failure.
  std::optional<nlohmann::json> admin_project() {
    using nlohmann::json;
    if (!call("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}) ||
        !call("login", {{"username", "admin"}, {"password", "un mot de passe solide"}})) {
      return std::nullopt;
    }
    return call("save_project",
                {{"input", {{"name", "P"}, {"number", "N"}, {"status", "active"}, {"details", json::object()}}}});
  }

 private:
  std::filesystem::path dir_;
  Runtime runtime_{2};
  App app_;
  startup::LocalServices services_;
  bool ready_ = false;
};

// The serve front on its own thread, and a raw client with the headers a page of this launch sends.
class ServedApp {
 public:
  ServedApp(App& app, bool echo_route)
      : context_(startup::generated_context(startup::embedded())), front_(app, context_, {.echo_route = echo_route}) {
    if (auto bound = front_.bind()) port_ = *bound;
    if (!port_) return;
    loop_ = std::jthread([this] { front_.run(); });
    client_.emplace(*port_);
    headers_ = "X-Quentrovia-Secret: " + front_.secret() + "\r\nOrigin: http://127.0.0.1:" + std::to_string(*port_) +
               "\r\n";
  }
  ~ServedApp() {
    if (port_) front_.stop();
  }
  ServedApp(const ServedApp&) = delete;
  ServedApp& operator=(const ServedApp&) = delete;

  bool ready() const { return port_.has_value(); }
  int port() const { return *port_; }
  std::optional<std::string> post(const std::string& path, std::string_view body) {
    return client_->post(path, headers_, body);
  }

 private:
  startup::AppContext context_;
  fronts::ServeFront front_;
  std::optional<int> port_;
  std::jthread loop_;
  std::optional<RawClient> client_;
  std::string headers_;
};

// The client end of a line loop: requests written and flushed one line at a time, each reply line read
// before the next request.
class LineClient {
 public:
  LineClient() = default;
  ~LineClient() {
    close_requests();
    if (replies_) std::fclose(replies_);
    std::free(line_);
  }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool ready() const { return requests_ && replies_; }

  // Writes one request line and reads the reply line, without its line end.
  std::optional<std::string_view> round_trip(std::string_view request) {
    std::fwrite(request.data(), 1, request.size(), requests_);
    std::fputc('\n', requests_);
    std::fflush(requests_);
    const ssize_t got = ::getline(&line_, &line_size_, replies_);
    if (got <= 0) return std::nullopt;
    return std::string_view(line_, static_cast<std::size_t>(got) - 1);
  }

 protected:
  void open(int requests_fd, int replies_fd) {
    requests_ = ::fdopen(requests_fd, "w");
    replies_ = ::fdopen(replies_fd, "r");
  }
  // Ends the loop's input.
  void close_requests() {
    if (requests_) std::fclose(requests_);
    requests_ = nullptr;
  }

 private:
  std::FILE* requests_ = nullptr;
  std::FILE* replies_ = nullptr;
  char* line_ = nullptr;
  std::size_t line_size_ = 0;
};

// A line loop on its own thread, fed and read through pipes: one request line in, one reply line out.
class PipedLines : public LineClient {
 public:
  explicit PipedLines(std::function<void(std::istream&, std::ostream&)> loop) {
    int to_loop[2], from_loop[2];
    if (::pipe(to_loop) != 0) return;
    if (::pipe(from_loop) != 0) {
      ::close(to_loop[0]);
      ::close(to_loop[1]);
      return;
    }
    loop_ = std::jthread([loop = std::move(loop), in_fd = to_loop[0], out_fd = from_loop[1]] {
      __gnu_cxx::stdio_filebuf<char> in_buf(in_fd, std::ios::in);
      __gnu_cxx::stdio_filebuf<char> out_buf(out_fd, std::ios::out);
      std::istream in(&in_buf);
      std::ostream out(&out_buf);
      loop(in, out);
    });
    open(to_loop[1], from_loop[0]);
  }
  ~PipedLines() {
    close_requests();
    if (loop_.joinable()) loop_.join();
  }

 private:
  std::jthread loop_;
};

// The ipc front on its own thread.
class PipedIpc : public PipedLines {
 public:
  explicit PipedIpc(App& app) : PipedLines([&app](std::istream& in, std::ostream& out) { run_ipc(app, in, out); }) {}
};

}  // namespace qv::bench
