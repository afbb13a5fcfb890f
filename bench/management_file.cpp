// `management_file` answering a 45 MiB PDF (about 60 MiB of JSON) through the `serve` front (POST /ipc on
// the loopback listener) and through the `ipc` front (one line in, one line out, over pipes), against a
// plain HTTP echo of a body of the reply's size on the same listener and against the command called in
// the process (router, body, reply text), measured in the same iterations. peak_rss_mib is the process's
// peak resident memory after the run.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "router/router.hpp"

#include "local_fronts.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using nlohmann::json;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_LargestFileReply(benchmark::State& st) {
  qv::bench::LocalApp local("management-file");
  if (!local.ready()) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::App& app = local.app();
  std::string pdf = "%PDF-1.7\n";
  pdf.resize(47'185'920, 'p');
  const fs::path file = local.dir() / "dossier.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::optional<json> project = local.admin_project();
  if (!project ||
      !local.call("management_import", {{"projectId", *project}, {"sectionCode", "105.02"}, {"path", file.string()}})) {
    st.SkipWithError("fixture");
    return;
  }
  const json args = {{"projectId", *project}, {"hash", qv::sha256_hex(pdf)}};
  const std::string body = json{{"command", "management_file"}, {"args", args}}.dump();

  qv::bench::ServedApp served_app(app, true);
  qv::bench::PipedIpc ipc(app);
  if (!served_app.ready() || !ipc.ready()) {
    st.SkipWithError("fronts failed");
    return;
  }

  clock_type::duration direct{}, echo{}, serve{}, piped{};
  std::size_t reply_bytes = 0;
  for (auto _ : st) {
    auto t0 = clock_type::now();
    auto in_process = qv::router::call_blocking(app, "management_file", args);
    auto t1 = clock_type::now();
    if (!in_process) {
      st.SkipWithError("command failed");
      break;
    }
    const std::string expected = "{\"ok\":" + *in_process + "}";
    reply_bytes = expected.size();
    auto echoed = served_app.post("/__echo", expected);
    auto t2 = clock_type::now();
    auto served = served_app.post("/ipc", body);
    auto t3 = clock_type::now();
    auto piped_reply = ipc.round_trip(body);
    auto t4 = clock_type::now();
    if (!echoed || echoed->size() != expected.size() || !served || *served != expected || !piped_reply ||
        *piped_reply != expected) {
      st.SkipWithError("unexpected reply");
      break;
    }
    direct += t1 - t0;
    echo += t2 - t1;
    serve += t3 - t2;
    piped += t4 - t3;
  }
  const double n = static_cast<double>(st.iterations());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  st.counters["reply_mib"] = static_cast<double>(reply_bytes) / (1 << 20);
  st.counters["in_process_ms"] = ms(direct) / n;
  st.counters["http_echo_ms"] = ms(echo) / n;
  st.counters["serve_ms"] = ms(serve) / n;
  st.counters["ipc_ms"] = ms(piped) / n;
  st.counters["serve_vs_echo"] = ms(serve) / ms(echo);
  st.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_LargestFileReply)->Iterations(qv::bench::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
