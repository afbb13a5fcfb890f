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

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using nlohmann::json;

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
