// Round trip of a trivial command (`cloud_login_resume`, answered inside the router) through each front,
// against the same bytes carried the plainest way over the same kind of channel, in the same iterations:
// - the `serve` front (POST /ipc on the loopback listener, with its secret, Host and Origin checks) against a
//   plain HTTP echo of the same body on the same listener, and against a minimal HTTP echo server (one thread,
//   one blocking read per request when it comes whole, head and body answered in one write): the floor of
//   any HTTP exchange over loopback;
// - the `ipc` front (one line in, one line out, over pipes, on its own thread) against a `cat` over pipes: a
//   thread that copies each line back through the same stream types, with nothing between.
// Minimum and median of each side and the ratio of the medians are counters.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>

#include "local_fronts.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr const char* kBody = R"({"command":"cloud_login_resume","args":{}})";

// `cat` on a thread: every line read from one pipe is written back on the other, flushed.
class PipedEcho : public qv::bench::PipedLines {
 public:
  PipedEcho()
      : PipedLines([](std::istream& in, std::ostream& out) {
          for (std::string line; std::getline(in, line);) out << line << '\n' << std::flush;
        }) {}
};

// The least an HTTP/1.1 server can do: one connection at a time on its own thread, blocking reads until
// the head and its Content-Length body are in, the reply's head and body in one send.
class MinimalHttpEcho {
 public:
  MinimalHttpEcho() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    loop_ = std::jthread([this] {
      for (;;) {
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd);
        ::close(fd);
      }
    });
  }
  ~MinimalHttpEcho() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (loop_.joinable()) loop_.join();
    ::close(listen_fd_);
  }
  MinimalHttpEcho(const MinimalHttpEcho&) = delete;
  MinimalHttpEcho& operator=(const MinimalHttpEcho&) = delete;

  int port() const { return port_; }

 private:
  static void serve(int fd) {
    std::string in;
    char chunk[16 * 1024];
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        in.append(chunk, static_cast<std::size_t>(n));
      }
      const auto cl = in.find("Content-Length: ");
      const std::size_t length = cl < end ? std::strtoul(in.c_str() + cl + 16, nullptr, 10) : 0;
      while (in.size() < end + 4 + length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        in.append(chunk, static_cast<std::size_t>(n));
      }
      std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
                        "\r\n\r\n";
      out.append(in, end + 4, length);
      in.erase(0, end + 4 + length);
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::jthread loop_;
};

void BM_TrivialCommandRoundTrip(benchmark::State& st) {
  // The central (not legacy) mode, as the desktop program starts.
  qv::bench::LocalApp local("shell", false);
  if (!local.ready()) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::bench::ServedApp served_app(local.app(), true);
  qv::bench::PipedIpc ipc(local.app());
  PipedEcho cat;
  MinimalHttpEcho minimal;
  std::optional<qv::bench::RawClient> minimal_client;
  if (minimal.port() > 0) minimal_client.emplace(minimal.port());
  if (!served_app.ready() || !ipc.ready() || !cat.ready() || !minimal_client) {
    st.SkipWithError("fronts failed");
    return;
  }

  qv::bench::SideBySide serve_side, serve_minimal_side, ipc_side;
  // Each side runs first in every other iteration: a thread woken after the other work pays for the wake.
  std::size_t round = 0;
  for (auto _ : st) {
    const bool ours_first = round++ % 2 == 0;
    clock_type::duration served_time{}, echo_time{}, bare_time{}, piped_time{}, copied_time{};
    auto timed = [](clock_type::duration& d, auto&& call) {
      const auto start = clock_type::now();
      auto r = call();
      d = clock_type::now() - start;
      return r;
    };
    std::optional<std::string> served, echo, bare;
    std::optional<std::string_view> piped, copied;
    auto serve_ours = [&] { served = timed(served_time, [&] { return served_app.post("/ipc", kBody); }); };
    auto serve_plain = [&] {
      echo = timed(echo_time, [&] { return served_app.post("/__echo", kBody); });
      bare = timed(bare_time, [&] { return minimal_client->post("/", "", kBody); });
    };
    auto ipc_ours = [&] { piped = timed(piped_time, [&] { return ipc.round_trip(kBody); }); };
    auto ipc_plain = [&] { copied = timed(copied_time, [&] { return cat.round_trip(kBody); }); };
    if (ours_first) {
      serve_ours();
      serve_plain();
      ipc_ours();
      ipc_plain();
    } else {
      serve_plain();
      serve_ours();
      ipc_plain();
      ipc_ours();
    }
    if (!echo || *echo != kBody || !served || *served != R"({"ok":null})" || !piped || *piped != R"({"ok":null})" ||
        !copied || *copied != kBody || !bare || *bare != kBody) {
      st.SkipWithError("unexpected reply");
      break;
    }
    serve_side.add(served_time, echo_time);
    serve_minimal_side.add(served_time, bare_time);
    ipc_side.add(piped_time, copied_time);
  }
  serve_side.report(st, "serve", "http_echo");
  serve_minimal_side.report(st, "serve", "minimal_echo");
  ipc_side.report(st, "ipc", "pipe_cat");
}
BENCHMARK(BM_TrivialCommandRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(qv::bench::iterations(2000));

}  // namespace

BENCHMARK_MAIN();
