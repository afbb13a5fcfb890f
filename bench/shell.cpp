// Round trip of a trivial command (`cloud_login_resume`, answered inside the router) through each front,
// against the same bytes carried the plainest way over the same kind of channel, in the same iterations:
// - the `serve` front (POST /ipc on the loopback listener, with its secret, Host and Origin checks) against a
//   plain HTTP echo of the same body on the same listener;
// - the `ipc` front (one line in, one line out, over pipes, on its own thread) against a `cat` over pipes: a
//   thread that copies each line back through the same stream types, with nothing between.
// Minimum and median of each side and the ratio of the medians are counters.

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
  if (!served_app.ready() || !ipc.ready() || !cat.ready()) {
    st.SkipWithError("fronts failed");
    return;
  }

  qv::bench::SideBySide serve_side, ipc_side;
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto served = served_app.post("/ipc", kBody);
    auto t1 = clock_type::now();
    auto echo = served_app.post("/__echo", kBody);
    auto t2 = clock_type::now();
    auto piped = ipc.round_trip(kBody);
    auto t3 = clock_type::now();
    auto copied = cat.round_trip(kBody);
    auto t4 = clock_type::now();
    if (!echo || *echo != kBody || !served || *served != R"({"ok":null})" || !piped || *piped != R"({"ok":null})" ||
        !copied || *copied != kBody) {
      st.SkipWithError("unexpected reply");
      break;
    }
    serve_side.add(t1 - t0, t2 - t1);
    ipc_side.add(t3 - t2, t4 - t3);
  }
  serve_side.report(st, "serve", "http_echo");
  ipc_side.report(st, "ipc", "pipe_cat");
}
BENCHMARK(BM_TrivialCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
