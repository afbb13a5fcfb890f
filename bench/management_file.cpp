// `management_file` answering a 45 MiB PDF (about 60 MiB of JSON) through the `serve` front (POST /ipc on
// the loopback listener) and through the `ipc` front (one line in, one line out, over pipes), against a
// plain HTTP echo of a body of the reply's size on the same listener and against the command called in
// the process (router, body, reply text), measured in the same iterations. peak_rss_mib is the process's
// peak resident memory after the run.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "fronts/ipc_front.hpp"
#include "fronts/serve.hpp"
#include "router/router.hpp"
#include "startup/config.hpp"
#include "startup/setup.hpp"

#include "raw_http_client.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using nlohmann::json;

using qv::bench::RawClient;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::optional<json> call(qv::App& app, const std::string& command, const json& args) {
  auto r = qv::router::call_blocking(app, command, args);
  if (!r) return std::nullopt;
  return json::parse(*r);
}

void BM_LargestFileReply(benchmark::State& st) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-management-file-" + qv::new_id());
  fs::create_directories(dir);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  qv::Runtime runtime(2);
  qv::App app;
  app.runtime = &runtime;
  app.legacy_mode = true;
  qv::setup::LocalServices services;
  if (!qv::setup::setup_local_services(app, services)) {
    st.SkipWithError("setup failed");
    return;
  }
  std::string pdf = "%PDF-1.7\n";
  pdf.resize(47'185'920, 'p');
  const fs::path file = dir / "dossier.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::optional<json> project;
  if (!call(app, "create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}) ||
      !call(app, "login", {{"username", "admin"}, {"password", "un mot de passe solide"}}) ||
      !(project = call(app, "save_project", {{"input", {{"name", "P"}, {"number", "N"}, {"status", "active"},
                                                         {"details", json::object()}}}})) ||
      !call(app, "management_import", {{"projectId", *project}, {"sectionCode", "105.02"},
                                       {"path", file.string()}})) {
    st.SkipWithError("fixture");
    return;
  }
  const json args = {{"projectId", *project}, {"hash", qv::sha256_hex(pdf)}};
  const std::string body = json{{"command", "management_file"}, {"args", args}}.dump();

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
  char* line = nullptr;
  std::size_t line_size = 0;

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
    auto echoed = client.post("/__echo", headers, expected);
    auto t2 = clock_type::now();
    auto served = client.post("/ipc", headers, body);
    auto t3 = clock_type::now();
    std::fputs(body.c_str(), requests);
    std::fputc('\n', requests);
    std::fflush(requests);
    const ssize_t got = ::getline(&line, &line_size, replies);
    auto t4 = clock_type::now();
    if (!echoed || echoed->size() != expected.size() || !served || *served != expected || got <= 0 ||
        std::string_view(line, static_cast<std::size_t>(got) - 1) != expected) {
      st.SkipWithError("unexpected reply");
      break;
    }
    direct += t1 - t0;
    echo += t2 - t1;
    serve += t3 - t2;
    piped += t4 - t3;
  }
  std::fclose(requests);
  ipc.join();
  std::fclose(replies);
  std::free(line);
  front.stop();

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
  fs::remove_all(dir);
}
BENCHMARK(BM_LargestFileReply)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
