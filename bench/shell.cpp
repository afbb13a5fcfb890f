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

#include "raw_http_client.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr const char* kBody = R"({"command":"cloud_login_resume","args":{}})";

using qv::bench::RawClient;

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
