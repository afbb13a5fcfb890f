// Round trip of a trivial command (`cloud_login_resume`, answered inside the router) through the
// `serve` front (POST /ipc on the loopback listener, with its secret, Host and Origin checks) and
// through the `ipc` front (one line in, one line out, over pipes), against a plain HTTP echo of the
// same body on the same listener, measured in the same iterations.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <istream>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <optional>

#include <benchmark/benchmark.h>

#include "domain/helpers.hpp"
#include "startup/config.hpp"
#include "fronts/ipc_front.hpp"
#include "app/runtime.hpp"
#include "startup/setup.hpp"
#include "fronts/serve.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr const char* kBody = R"({"command":"cloud_login_resume","args":{}})";

// A minimal keep-alive HTTP/1.1 client: one write per request, replies read by Content-Length, so
// that the measured time is the server's and the loopback's, not a client library's.
class RawClient {
 public:
  explicit RawClient(int port) : port_(port) {}
  ~RawClient() { close_socket(); }

  // The reply body, or nothing on a failure.
  std::optional<std::string> post(const std::string& path, const std::string& headers, std::string_view body) {
    if (fd_ < 0 && !connect_socket()) return std::nullopt;
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nContent-Type: application/json\r\n" + headers +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      close_socket();
      return std::nullopt;
    }
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    std::string head = buffer_.substr(0, end);
    auto cl = head.find("Content-Length: ");
    if (cl == std::string::npos) return std::nullopt;
    std::size_t length = std::stoul(head.substr(cl + 16));
    while (buffer_.size() < end + 4 + length) {
      if (!fill()) return std::nullopt;
    }
    std::string reply = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    if (head.find("Connection: close") != std::string::npos) close_socket();
    return reply;
  }

 private:
  bool connect_socket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close_socket();
      return false;
    }
    buffer_.clear();
    return true;
  }
  bool fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      close_socket();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  void close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int port_;
  int fd_ = -1;
  std::string buffer_;
};

double per_iteration_us(clock_type::duration total, const benchmark::State& st) {
  return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(st.iterations());
}

void BM_TrivialCommandRoundTrip(benchmark::State& st) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-shell-" + qv::new_id());
  fs::create_directories(dir);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  qv::Runtime runtime(2);
  qv::App app;
  app.runtime = &runtime;
  qv::setup::LocalServices services;
  if (!qv::setup::setup_local_services(app, services)) {
    st.SkipWithError("setup failed");
    return;
  }
  auto context = qv::config::generated_context(qv::assets::embedded());

  qv::shell::ServeFront front(app, context, {.echo_route = true});
  auto port = front.bind();
  if (!port) {
    st.SkipWithError("bind failed");
    return;
  }
  std::jthread server([&] { front.run(); });
  RawClient client(*port);
  const std::string headers = "X-Quentrovia-Secret: " + front.secret() + "\r\nOrigin: http://127.0.0.1:" +
                              std::to_string(*port) + "\r\n";

  // The ipc front on its own thread, reading and writing through pipes.
  int to_front[2], from_front[2];
  if (pipe(to_front) != 0 || pipe(from_front) != 0) {
    st.SkipWithError("pipe failed");
    return;
  }
  std::jthread ipc([&] {
    __gnu_cxx::stdio_filebuf<char> in_buf(to_front[0], std::ios::in);
    __gnu_cxx::stdio_filebuf<char> out_buf(from_front[1], std::ios::out);
    std::istream in(&in_buf);
    std::ostream out(&out_buf);
    qv::run_ipc(app, in, out);
  });
  FILE* requests = fdopen(to_front[1], "w");
  FILE* replies = fdopen(from_front[0], "r");
  char line[4096];

  clock_type::duration echo_time{}, serve_time{}, ipc_time{};
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto echo = client.post("/__echo", headers, kBody);
    auto t1 = clock_type::now();
    auto served = client.post("/ipc", headers, kBody);
    auto t2 = clock_type::now();
    std::fputs(kBody, requests);
    std::fputc('\n', requests);
    std::fflush(requests);
    char* got = std::fgets(line, sizeof line, replies);
    auto t3 = clock_type::now();
    if (!echo || *echo != kBody || !served || *served != R"({"ok":null})" || !got ||
        std::string_view(line) != "{\"ok\":null}\n") {
      st.SkipWithError("unexpected reply");
      break;
    }
    echo_time += t1 - t0;
    serve_time += t2 - t1;
    ipc_time += t3 - t2;
  }
  std::fclose(requests);  // ends the ipc front's input
  ipc.join();
  std::fclose(replies);
  front.stop();

  const double echo_us = per_iteration_us(echo_time, st);
  const double serve_us = per_iteration_us(serve_time, st);
  const double ipc_us = per_iteration_us(ipc_time, st);
  st.counters["http_echo_us"] = echo_us;
  st.counters["serve_us"] = serve_us;
  st.counters["ipc_us"] = ipc_us;
  st.counters["serve_vs_echo"] = echo_us > 0 ? serve_us / echo_us : 0;
  st.counters["ipc_vs_echo"] = echo_us > 0 ? ipc_us / echo_us : 0;
  fs::remove_all(dir);
}
BENCHMARK(BM_TrivialCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
