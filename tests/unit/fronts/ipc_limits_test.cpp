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
#include "support/program_child.hpp"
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

// SIGTERM and SIGINT end both scripted fronts through their clean stop (exit status 0), not by the signal.
TEST(IpcLimits, StopSignalsEndTheScriptedFrontsCleanly) {
  using qv::test::Child;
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
