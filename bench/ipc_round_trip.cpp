// One request line in, one reply line out, one line at a time, through the `ipc` front as the program runs it
// (`run_ipc_fd` on the request pipe with a stop descriptor, replies on a stdio stream, on its own thread)
// against `cat` (its own process, over pipes of the same kind): the same client writes and flushes each line
// and reads the answer before the next, cat's round trip timed just before each of the front's:
// - `current_user`, a synchronous command, signed in;
// - `list_projects`, an asynchronous one (a hop to the worker pool and back), on a profile without projects;
//   "list_body_us" is its body called in the process, so that the hop shows apart from the command;
// - `planning_list` without its argument, an asynchronous command refused on the worker before any work:
//   the hop alone.
// Each reports the medians in microseconds and "<command>_per_cat" (medians), and the fastest of each; the two
// asynchronous ones "<command>_over_body_us", their median less their body's (none for the refusal), and
// "load_1min" the machine's load average when the run ends, since the medians depend on it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <ext/stdio_sync_filebuf.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/projects/projects.hpp"
#include "local_fronts.hpp"
#include "smoke.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// /bin/cat in its own process, fed and read through pipes as the front is.
class Cat : public qv::bench::LineClient {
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
    open(to[1], from[0]);
  }
  ~Cat() {
    close_requests();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The ipc front on its own thread, reading a pipe as the program reads its standard input (a stop descriptor
// beside it) and writing on a stdio stream as the program writes on its standard output.
class FdIpc : public qv::bench::LineClient {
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
    open(to[1], from[0]);
  }
  ~FdIpc() {
    close_requests();
    if (loop_.joinable()) loop_.join();
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
  }

 private:
  std::thread loop_;
  int stop_[2] = {-1, -1};
};

double median_us(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One command line, timed through cat and through the front one after the other; the reply must start with
// `reply_start` (and be the whole reply when `whole`).
struct Probe {
  std::string name;
  std::string line;
  std::string reply_start;
  bool whole;
  std::vector<double> cat, ours;
};

bool timed(benchmark::State& st, Cat& cat, FdIpc& ipc, Probe& p) {
  const auto t0 = Clock::now();
  const auto echoed = cat.round_trip(p.line);
  const auto t1 = Clock::now();
  const bool echo_ok = echoed && *echoed == p.line;
  const auto reply = ipc.round_trip(p.line);
  const auto t2 = Clock::now();
  if (!echo_ok || !reply || !reply->starts_with(p.reply_start) || (p.whole && *reply != p.reply_start)) {
    st.SkipWithError(p.name.c_str());
    return false;
  }
  p.cat.push_back(us(t1 - t0));
  p.ours.push_back(us(t2 - t1));
  return true;
}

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
  std::vector<Probe> probes = {
      {"current_user", R"({"command":"current_user","args":{}})", R"({"ok":{"id":")", false, {}, {}},
      {"list_projects", R"({"command":"list_projects","args":{}})", R"({"ok":[]})", true, {}, {}},
      {"planning_list", R"({"command":"planning_list","args":{}})",
       R"({"error":"invalid args `projectId` for command `planning_list`)", false, {}, {}},
  };
  std::vector<double> body;
  const int per_iteration = qv::bench::sized(2'000, 2);
  for (auto _ : st) {
    for (int i = 0; i < per_iteration; ++i) {
      for (auto& p : probes)
        if (!timed(st, cat, ipc, p)) return;
      const auto t0 = Clock::now();
      auto listed = qv::commands::projects::list_projects(*app.state);
      const auto t1 = Clock::now();
      if (!listed || !listed->empty()) {
        st.SkipWithError("list_projects body");
        return;
      }
      body.push_back(us(t1 - t0));
    }
  }
  // The fastest of each beside the medians: on a loaded machine the medians carry the waits for a processor.
  for (const auto& p : probes) {
    const double c = median_us(p.cat), o = median_us(p.ours);
    st.counters["cat_before_" + p.name + "_us"] = c;
    st.counters[p.name + "_us"] = o;
    st.counters[p.name + "_per_cat"] = c > 0 ? o / c : 0;
    st.counters[p.name + "_min_us"] = *std::min_element(p.ours.begin(), p.ours.end());
  }
  st.counters["cat_min_us"] = *std::min_element(probes[0].cat.begin(), probes[0].cat.end());
  st.counters["list_body_us"] = median_us(body);
  st.counters["list_projects_over_body_us"] = median_us(probes[1].ours) - median_us(body);
  st.counters["planning_list_over_body_us"] = median_us(probes[2].ours);
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) st.counters["load_1min"] = load[0];
}
BENCHMARK(BM_RoundTrip)->Iterations(qv::bench::iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
