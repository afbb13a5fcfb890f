// A capture through the built program's ipc front: the reader's events come out as lines between the
// replies, and input that ends while a capture runs still ends the program cleanly.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/private_pty.hpp"

namespace unit_commands_battery_bench_ipc {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Starts the built program with popen, writes requests to its standard input and polls the file
// that receives its standard output until an expected piece of text turns up. A pseudo-terminal
// plays the bench, so bytes written to its master side come back as event lines in that file. Both
// tests close the pipe themselves to check the exit status, then clear the handle so that TearDown
// does not close it a second time.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

bool wait_for(const std::filesystem::path& out, const std::string& needle, std::chrono::milliseconds timeout = 60s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (read_all(out).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class BenchIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    name = pty.name();
    out = dir.path() / "out.jsonl";
    // popen gives one direction only, so the output goes to a file that read_all can reread at
    // will. Both XDG folders point inside the test's own directory.
    const std::string cmd = "env XDG_DATA_HOME='" + (dir.path() / "data").string() + "' XDG_CACHE_HOME='" +
                            (dir.path() / "cache").string() + "' '" + QV_BINARY + "' ipc --legacy-migration > '" +
                            out.string() + "'";
    program = ::popen(cmd.c_str(), "w");
    ASSERT_NE(program, nullptr);
  }
  void TearDown() override {
    if (program) ::pclose(program);
    pty.unplug();
  }
  void line(const json& request) {
    const std::string text = request.dump() + "\n";
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), program), text.size());
    // The pipe's stream is buffered: without the flush the request could stay in this process
    // while wait_for runs into its timeout.
    std::fflush(program);
  }

  qv::test::TempDir dir;
  std::filesystem::path out;
  FILE* program = nullptr;
  qv::test::PrivatePty pty;  // each test its own port, whatever runs beside it
  std::string name;
};

TEST_F(BenchIpc, EventsComeOutBetweenTheReplies) {
  line(qv::test::req("battery_live_start", {{"port", name}}));
  ASSERT_TRUE(wait_for(out, R"({"ok":{"port":")" + name + R"(","capture":")")) << read_all(out);
  ASSERT_EQ(::write(pty.master(), "\x01" "U=12.5\x02", 8), 8);
  ASSERT_TRUE(wait_for(out, R"({"event":"battery-live:frame","payload":{"frame":"U=12.5","at":)")) << read_all(out);
  pty.unplug();
  ASSERT_TRUE(wait_for(out, R"({"event":"battery-live:closed","payload":{"error":"Liaison avec le banc interrompue )"))
      << read_all(out);
  line(qv::test::req("battery_live_stop"));
  // The start reply opens with {"ok":{ and cannot match this needle; only a reply that is a string
  // does, here the one to the stop.
  ASSERT_TRUE(wait_for(out, R"({"ok":")")) << read_all(out);
  EXPECT_EQ(::pclose(program), 0);
  program = nullptr;
}

TEST_F(BenchIpc, InputEndingDuringACaptureEndsTheProgram) {
  line(qv::test::req("battery_live_start", {{"port", name}}));
  ASSERT_TRUE(wait_for(out, R"({"ok":{"port":")")) << read_all(out);
  const auto before = std::chrono::steady_clock::now();
  // pclose closes the program's input first, then waits for its exit, so the time measured is the
  // whole shutdown.
  EXPECT_EQ(::pclose(program), 0);
  program = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  // The capture was stopped quietly: its files are closed and nothing was written after the end.
  EXPECT_EQ(read_all(out).find("battery-live:closed"), std::string::npos) << read_all(out);
}

}  // namespace

}  // namespace unit_commands_battery_bench_ipc
