// What `serve` hands to the program that replaces it after an update: the record, checked field by field; the
// sealed memory file and its variable; and the built program, started with one, listening at the same address
// with the same secret, so that a page left open is let in again.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fronts/serve_handover.hpp"
#include "support/program_child.hpp"
#include "support/temp_dir.hpp"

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
  // The child inherits the variable and the memory file, as the program does across its exec.
  qv::test::Child child(home.path(), {"serve", "--legacy-migration"});
  ::unsetenv(qv::fronts::kServeHandoverVariable);
  ::close(handed);
  const std::string line = child.line() + "\n";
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
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(child.wait_exit(std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace unit_fronts_serve_handover
