// What `serve` hands to the program that replaces it after an update: the record, checked field by field; the
// sealed memory file and its variable; and the built program, started with one, listening at the same address
// with the same secret, so that a page left open is let in again.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fronts/serve_handover.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

namespace unit_fronts_serve_handover {
namespace {

using qv::fronts::ServeHandover;

const std::string kLaunch = "0123456789abcdef";
const std::string kSecret(64, 'a');

TEST(ServeHandover, TheRecordReadsBackAndAnythingElseIsRefused) {
  const ServeHandover h{.port = 48123, .launch_id = kLaunch, .secret = kSecret};
  const auto text = qv::fronts::serve_handover_text(h);
  ASSERT_TRUE(text);
  const auto back = qv::fronts::parse_serve_handover(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::tie(back->port, back->launch_id, back->secret), std::tie(h.port, h.launch_id, h.secret));
  // Values a front never draws are not written.
  for (const ServeHandover& bad : {ServeHandover{0, kLaunch, kSecret}, ServeHandover{65536, kLaunch, kSecret},
                                   ServeHandover{1, "0123456789ABCDEF", kSecret}, ServeHandover{1, kLaunch, kSecret + "a"},
                                   ServeHandover{1, kLaunch, std::string(64, 'g')}}) {
    EXPECT_FALSE(qv::fronts::serve_handover_text(bad)) << bad.port << " " << bad.launch_id;
  }
  const std::string tag = "quentrovia-serve-handover-1";
  for (const std::string& bad : {
           tag + " 48123 " + kLaunch + " " + kSecret,                // no end of line
           tag + " 48123 " + kLaunch + " " + kSecret + " x\n",       // a field more
           tag + " 048123 " + kLaunch + " " + kSecret + "\n",        // a port written otherwise
           tag + " 48123x " + kLaunch + " " + kSecret + "\n",
           tag + " 48123 " + kLaunch + "\n",                         // no secret
           "quentrovia-serve-handover-2 48123 " + kLaunch + " " + kSecret + "\n",
           tag + "  48123 " + kLaunch + " " + kSecret + "\n",
       }) {
    EXPECT_FALSE(qv::fronts::parse_serve_handover(bad)) << bad;
  }
}

TEST(ServeHandover, OnlyASealedMemoryFileIsTakenAndTheVariableGoesEitherWay) {
  ASSERT_TRUE(qv::fronts::hand_over_serve({.port = 40000, .launch_id = kLaunch, .secret = kSecret}));
  const char* named = std::getenv(qv::fronts::kServeHandoverVariable);
  ASSERT_NE(named, nullptr);
  const int fd = std::atoi(named);
  // Left open across exec, and nobody may change it any more.
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_LT(::write(fd, "x", 1), 0);
  const auto taken = qv::fronts::take_serve_handover();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->port, 40000);
  EXPECT_EQ(taken->secret, kSecret);
  EXPECT_EQ(std::getenv(qv::fronts::kServeHandoverVariable), nullptr);
  EXPECT_LT(::fcntl(fd, F_GETFD), 0) << "closed once read";
  EXPECT_FALSE(qv::fronts::take_serve_handover());

  // A descriptor that is not a sealed memory file is not read, nor closed; nor are the standard streams.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int unsealed = ::memfd_create("unsealed", MFD_ALLOW_SEALING);
  ASSERT_GE(unsealed, 0);
  for (const std::string& value : {std::to_string(pipe_fds[0]), std::to_string(unsealed), std::string("1"), std::string("x")}) {
    ::setenv(qv::fronts::kServeHandoverVariable, value.c_str(), 1);
    EXPECT_FALSE(qv::fronts::take_serve_handover()) << value;
    EXPECT_EQ(std::getenv(qv::fronts::kServeHandoverVariable), nullptr);
  }
  EXPECT_GE(::fcntl(pipe_fds[0], F_GETFD), 0);
  EXPECT_GE(::fcntl(unsealed, F_GETFD), 0);
  EXPECT_GE(::fcntl(STDOUT_FILENO, F_GETFD), 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(unsealed);
}

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(ServeHandover, TheProgramStartedWithOneListensWhereItsPredecessorDidWithTheSameSecret) {
  qv::test::TempDir home("serve-handover");
  const int port = free_port();
  ASSERT_TRUE(qv::fronts::hand_over_serve({.port = port, .launch_id = kLaunch, .secret = kSecret}));
  const int handed = std::atoi(std::getenv(qv::fronts::kServeHandoverVariable));
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                       "XDG_CACHE_HOME=" + (home.path() / "cache").string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("XDG_DATA_HOME=") && !std::string_view(*e).starts_with("XDG_CACHE_HOME="))
      env_text.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string serve = "serve", legacy = "--legacy-migration";
  std::vector<char*> argv{const_cast<char*>(QV_BINARY), serve.data(), legacy.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execve(QV_BINARY, argv.data(), env.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::unsetenv(qv::fronts::kServeHandoverVariable);
  ::close(handed);
  std::string line;
  for (char c; line.empty() || line.back() != '\n';) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 20'000) <= 0 || ::read(out[0], &c, 1) != 1) break;
    line += c;
  }
  ::close(out[0]);
  EXPECT_EQ(line, "http://127.0.0.1:" + std::to_string(port) + "/?secret=" + kSecret + "\n");
  // The page's cookie of the launch before is let in; another secret is not.
  httplib::Client client("127.0.0.1", port);
  const auto with = [&](const std::string& secret) {
    return client.Post("/ipc", {{"Cookie", "qv_secret_" + kLaunch + "=" + secret}}, R"({"command":"bootstrap","args":{}})",
                       "application/json");
  };
  const auto in = with(kSecret);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 200);
  const auto refused = with(std::string(64, 'b'));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace unit_fronts_serve_handover
