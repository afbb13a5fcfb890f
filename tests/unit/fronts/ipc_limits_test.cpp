// The `ipc` front against deep and over-long request lines, and the stop signals of the scripted fronts.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fronts/ipc_front.hpp"
#include "router/router.hpp"
#include "support/ipc_session.hpp"
#include "support/temp_dir.hpp"

namespace unit_fronts_ipc_limits {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string not_found(std::string_view name) { return json{{"error", qv::router::not_found_text(name)}}.dump(); }

// A request whose args nest 200,000 deep (about 400 KB on one line) is answered with an error, and the
// process goes on with the next line.
TEST(IpcLimits, DeepArgumentsAreAnsweredAndTheProcessGoesOn) {
  qv::test::TempDir home;
  const std::size_t depth = 200'000;
  const std::string deep_array = R"({"command":"nope","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  std::string deep_object = R"({"command":"nope","args":)";
  for (std::size_t i = 0; i < depth; ++i) deep_object += R"({"a":)";
  deep_object += "1" + std::string(depth, '}') + "}";
  auto run = qv::test::run_ipc_lines(home.path(), {deep_array, deep_object, R"({"command":"abcdef","args":{}})"});
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(run.replies[i].contains("error")) << run.lines[i].substr(0, 200);
    EXPECT_TRUE(run.replies[i]["error"].get<std::string>().starts_with("Requête illisible : recursion limit exceeded"))
        << run.lines[i];
  }
  EXPECT_EQ(run.lines[2], not_found("abcdef"));
}

// Lines over the limit are answered with the size error, without stopping the session; a line at the limit is read.
TEST(IpcLimits, OverLongLinesAreRefusedAndSkipped) {
  qv::App app;
  const std::string at_limit = R"({"command":"nope","args":{"pad":")";
  const std::size_t limit = 200'000;
  std::string fits = at_limit + std::string(limit - at_limit.size() - 3, 'x') + "\"}}";
  ASSERT_EQ(fits.size(), limit);
  const std::string over = fits + " ";
  struct Case {
    std::string input;
    std::vector<std::string> replies;
  };
  const std::string too_large =
      json{{"error", {{"code", "Validation"}, {"message", qv::router::too_large_text(limit)}}}}.dump();
  const std::vector<Case> cases = {
      {fits + "\n" + over + "\n" + R"({"command":"abc"})" + "\n", {not_found("nope"), too_large, not_found("abc")}},
      {std::string(3 * limit, '[') + "\n" + R"({"command":"abc"})", {too_large, not_found("abc")}},
      {R"({"command":"abc"})" "\n" + over, {not_found("abc"), too_large}},
      {R"({"command":"abc"})", {not_found("abc")}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(qv::run_ipc(app, in, out, limit), 0);
    std::vector<std::string> lines;
    std::istringstream o(out.str());
    for (std::string l; std::getline(o, l);) lines.push_back(l);
    EXPECT_EQ(lines, c.replies) << c.input.substr(0, 80);
  }
}

// A child process of the built program with its standard input and output on pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  Child(const std::filesystem::path& home, std::vector<std::string> args) {
    int to[2], from[2];
    EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    // Everything the child needs is made before fork(): only async-signal-safe calls follow it.
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string()};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_DATA_HOME=") && !std::string_view(*e).starts_with("XDG_CACHE_HOME="))
        env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(QV_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::execve(QV_BINARY, argv.data(), env.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = from[0];
  }
  ~Child() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0 && wait_exit(0ms) == -2) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // One line of the child's output, or "" after 20 s.
  std::string line() {
    std::string text;
    char c;
    while (true) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 20'000) <= 0 || ::read(out, &c, 1) != 1) return text;
      if (c == '\n') return text;
      text += c;
    }
  }

  // The exit status, -1 when ended by a signal, -2 when still running after `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= end) return -2;
      std::this_thread::sleep_for(20ms);
    }
  }
};

// SIGTERM and SIGINT end both scripted fronts through their clean stop (exit status 0), not by the signal.
TEST(IpcLimits, StopSignalsEndTheScriptedFrontsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    qv::test::TempDir home;
    {
      Child ipc(home.path(), {"ipc", "--legacy-migration"});
      const std::string request = R"({"command":"abcdef"})" "\n";
      ASSERT_EQ(::write(ipc.in, request.data(), request.size()), static_cast<ssize_t>(request.size()));
      EXPECT_EQ(ipc.line(), not_found("abcdef"));
      // A line begun when the stop comes is dropped.
      ASSERT_EQ(::write(ipc.in, "{\"comm", 6), 6);
      std::this_thread::sleep_for(100ms);
      ::kill(ipc.pid, sig);
      EXPECT_EQ(ipc.wait_exit(20s), 0) << "ipc, signal " << sig;
      EXPECT_EQ(ipc.line(), "");
    }
    {
      Child serve(home.path(), {"serve", "--legacy-migration"});
      EXPECT_TRUE(serve.line().starts_with("http://127.0.0.1:"));
      ::kill(serve.pid, sig);
      EXPECT_EQ(serve.wait_exit(20s), 0) << "serve, signal " << sig;
    }
  }
}

}  // namespace

}  // namespace unit_fronts_ipc_limits
