// One request line in, one reply line out, one line at a time, through the `ipc` front as the program runs it
// (`run_ipc_fd` on the request pipe with a stop descriptor, replies on a stdio stream, on its own thread) against `cat` (its own process, over pipes of the same kind), the same client writing and flushing each
// line and reading the answer before the next, in the same iterations:
// - `current_user`, a synchronous command, signed in;
// - `list_projects`, an asynchronous one (a hop to the worker pool and back), on a profile without projects;
//   "list_body_us" is its body called in the process, so that the hop shows apart from the command;
// - `planning_list` without its argument, an asynchronous command refused on the worker before any work:
//   the hop alone.
// Each reports the medians in microseconds and "<command>_per_cat" (medians), and the fastest of each.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ext/stdio_sync_filebuf.h>
#include <ostream>
#include <thread>

#include <benchmark/benchmark.h>

#include "commands/projects/projects.hpp"
#include "local_fronts.hpp"
#include "smoke.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// /bin/cat in its own process, fed and read through pipes as the front is.
class Cat {
 public:
  Cat() {
    int to[2], from[2];
    if (::pipe(to) != 0) return;
    if (::pipe(from) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    for (int fd : {to[0], to[1], from[0], from[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char cat[] = "cat";
    char* argv[] = {cat, nullptr};
    const bool spawned = ::posix_spawnp(&pid_, "cat", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    if (!spawned) {
      ::close(to[1]);
      ::close(from[0]);
      pid_ = -1;
      return;
    }
    requests_ = ::fdopen(to[1], "w");
    replies_ = ::fdopen(from[0], "r");
  }
  ~Cat() {
    if (requests_) std::fclose(requests_);
    if (replies_) std::fclose(replies_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    std::free(line_);
  }
  Cat(const Cat&) = delete;
  Cat& operator=(const Cat&) = delete;

  bool ready() const { return requests_ && replies_; }

  std::optional<std::string_view> round_trip(std::string_view request) {
    std::fwrite(request.data(), 1, request.size(), requests_);
    std::fputc('\n', requests_);
    std::fflush(requests_);
    const ssize_t got = ::getline(&line_, &line_size_, replies_);
    if (got <= 0) return std::nullopt;
    return std::string_view(line_, static_cast<std::size_t>(got) - 1);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* requests_ = nullptr;
  std::FILE* replies_ = nullptr;
  char* line_ = nullptr;
  std::size_t line_size_ = 0;
};

// The ipc front on its own thread, reading a pipe as the program reads its standard input (a stop descriptor
// beside it) and writing on a stdio stream as the program writes on its standard output.
class FdIpc {
 public:
  explicit FdIpc(qv::App& app) {
    int to[2], from[2];
    if (::pipe(to) != 0) return;
    if (::pipe(from) != 0 || ::pipe(stop_) != 0) return;
    loop_ = std::thread([&app, in_fd = to[0], out_fd = from[1], stop_fd = stop_[0]] {
      std::FILE* out_file = ::fdopen(out_fd, "w");
      {
        __gnu_cxx::stdio_sync_filebuf<char> buf(out_file);
        std::ostream out(&buf);
        qv::run_ipc_fd(app, in_fd, stop_fd, out);
      }
      std::fclose(out_file);
      ::close(in_fd);
    });
    requests_ = ::fdopen(to[1], "w");
    replies_ = ::fdopen(from[0], "r");
  }
  ~FdIpc() {
    if (requests_) std::fclose(requests_);  // ends the front's input
    if (loop_.joinable()) loop_.join();
    if (replies_) std::fclose(replies_);
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
    std::free(line_);
  }
  FdIpc(const FdIpc&) = delete;
  FdIpc& operator=(const FdIpc&) = delete;

  bool ready() const { return requests_ && replies_; }

  std::optional<std::string_view> round_trip(std::string_view request) {
    std::fwrite(request.data(), 1, request.size(), requests_);
    std::fputc('\n', requests_);
    std::fflush(requests_);
    const ssize_t got = ::getline(&line_, &line_size_, replies_);
    if (got <= 0) return std::nullopt;
    return std::string_view(line_, static_cast<std::size_t>(got) - 1);
  }

 private:
  std::thread loop_;
  int stop_[2] = {-1, -1};
  std::FILE* requests_ = nullptr;
  std::FILE* replies_ = nullptr;
  char* line_ = nullptr;
  std::size_t line_size_ = 0;
};

double median_us(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double min_us(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_RoundTrip(benchmark::State& st) {
  qv::bench::LocalApp local("ipc-round-trip");
  if (!local.ready() ||
      !local.call("create_admin", {{"input", nlohmann::json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}) ||
      !local.call("login", {{"username", "admin"}, {"password", "un mot de passe solide"}})) {
    st.SkipWithError("setup failed");
    return;
  }
  qv::App& app = local.app();
  FdIpc ipc(app);
  Cat cat;
  if (!ipc.ready() || !cat.ready()) {
    st.SkipWithError("pipes");
    return;
  }
  const std::string sync_line = R"({"command":"current_user","args":{}})";
  const std::string async_line = R"({"command":"list_projects","args":{}})";
  const std::string hop_line = R"({"command":"planning_list","args":{}})";
  const int per_iteration = qv::bench::sized(2'000, 2);
  std::vector<double> cat_sync, ours_sync, cat_async, ours_async, body, cat_hop, ours_hop;
  std::string expected_sync, expected_async;
  for (auto _ : st) {
    for (int i = 0; i < per_iteration; ++i) {
      auto t0 = Clock::now();
      auto echoed = cat.round_trip(sync_line);
      auto t1 = Clock::now();
      if (!echoed || *echoed != sync_line) {
        st.SkipWithError("cat");
        return;
      }
      auto reply = ipc.round_trip(sync_line);
      auto t2 = Clock::now();
      if (!reply || !reply->starts_with(R"({"ok":{)")) {
        st.SkipWithError("current_user");
        return;
      }
      if (expected_sync.empty()) expected_sync = *reply;
      if (*reply != expected_sync) {
        st.SkipWithError("current_user changed");
        return;
      }
      cat_sync.push_back(us(t1 - t0));
      ours_sync.push_back(us(t2 - t1));

      t0 = Clock::now();
      echoed = cat.round_trip(async_line);
      t1 = Clock::now();
      if (!echoed || *echoed != async_line) {
        st.SkipWithError("cat");
        return;
      }
      reply = ipc.round_trip(async_line);
      t2 = Clock::now();
      if (!reply || *reply != R"({"ok":[]})") {
        st.SkipWithError("list_projects");
        return;
      }
      auto listed = qv::commands::projects::list_projects(*app.state);
      auto t3 = Clock::now();
      if (!listed || !listed->empty()) {
        st.SkipWithError("list_projects body");
        return;
      }
      cat_async.push_back(us(t1 - t0));
      ours_async.push_back(us(t2 - t1));
      body.push_back(us(t3 - t2));

      t0 = Clock::now();
      echoed = cat.round_trip(hop_line);
      t1 = Clock::now();
      if (!echoed || *echoed != hop_line) {
        st.SkipWithError("cat");
        return;
      }
      reply = ipc.round_trip(hop_line);
      t2 = Clock::now();
      if (!reply || !reply->starts_with(R"({"error":"invalid args `projectId` for command `planning_list`)")) {
        st.SkipWithError("planning_list");
        return;
      }
      cat_hop.push_back(us(t1 - t0));
      ours_hop.push_back(us(t2 - t1));
    }
  }
  const double c1 = median_us(cat_sync), s = median_us(ours_sync), c2 = median_us(cat_async),
               a = median_us(ours_async);
  st.counters["cat_us"] = c1;
  st.counters["current_user_us"] = s;
  st.counters["current_user_per_cat"] = c1 > 0 ? s / c1 : 0;
  st.counters["cat_async_us"] = c2;
  st.counters["list_projects_us"] = a;
  st.counters["list_projects_per_cat"] = c2 > 0 ? a / c2 : 0;
  st.counters["list_body_us"] = median_us(body);
  // The fastest of each: on a loaded machine the medians carry the waits for a processor.
  st.counters["cat_min_us"] = min_us(cat_sync);
  st.counters["current_user_min_us"] = min_us(ours_sync);
  st.counters["planning_list_min_us"] = min_us(ours_hop);
  st.counters["list_projects_min_us"] = min_us(ours_async);
  const double c3 = median_us(cat_hop), h = median_us(ours_hop);
  st.counters["cat_hop_us"] = c3;
  st.counters["planning_list_us"] = h;
  st.counters["planning_list_per_cat"] = c3 > 0 ? h / c3 : 0;
}
BENCHMARK(BM_RoundTrip)->Iterations(qv::bench::iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
