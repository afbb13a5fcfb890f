// Round trip of a trivial command (`cloud_login_resume`, answered inside the router) through the
// `serve` front (POST /ipc on the loopback listener, with its secret, Host and Origin checks) and
// through the `ipc` front (one line in, one line out, over pipes), against a plain HTTP echo of the
// same body on the same listener, measured in the same iterations.

#include <chrono>
#include <string_view>

#include <benchmark/benchmark.h>

#include "local_fronts.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr const char* kBody = R"({"command":"cloud_login_resume","args":{}})";

double per_iteration_us(clock_type::duration total, const benchmark::State& st) {
  return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(st.iterations());
}

void BM_TrivialCommandRoundTrip(benchmark::State& st) {
  // The central (not legacy) mode, as the desktop program starts.
  qv::bench::LocalApp local("shell", false);
  if (!local.ready()) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::bench::ServedApp served_app(local.app(), true);
  qv::bench::PipedIpc ipc(local.app());
  if (!served_app.ready() || !ipc.ready()) {
    st.SkipWithError("fronts failed");
    return;
  }

  clock_type::duration echo_time{}, serve_time{}, ipc_time{};
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto echo = served_app.post("/__echo", kBody);
    auto t1 = clock_type::now();
    auto served = served_app.post("/ipc", kBody);
    auto t2 = clock_type::now();
    auto piped = ipc.round_trip(kBody);
    auto t3 = clock_type::now();
    if (!echo || *echo != kBody || !served || *served != R"({"ok":null})" || !piped || *piped != R"({"ok":null})") {
      st.SkipWithError("unexpected reply");
      break;
    }
    echo_time += t1 - t0;
    serve_time += t2 - t1;
    ipc_time += t3 - t2;
  }
  const double echo_us = per_iteration_us(echo_time, st);
  const double serve_us = per_iteration_us(serve_time, st);
  const double ipc_us = per_iteration_us(ipc_time, st);
  st.counters["http_echo_us"] = echo_us;
  st.counters["serve_us"] = serve_us;
  st.counters["ipc_us"] = ipc_us;
  st.counters["serve_vs_echo"] = echo_us > 0 ? serve_us / echo_us : 0;
  st.counters["ipc_vs_echo"] = echo_us > 0 ? ipc_us / echo_us : 0;
}
BENCHMARK(BM_TrivialCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
