// What `serve` hands to the program that replaces it after an update: the record, checked field by field; the
// sealed memory file and its variable; and the built program, started with one, listening at the same address
// with the same secret, so that a page left open is let in again; handed what it cannot take (a record it cannot
// read, a descriptor that is not sealed, a port held by another program), it starts afresh.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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
  // The first and last ports a front may draw are written and read back like any other.
  for (const int port : {1, 65535}) {
    const auto edge = qv::fronts::serve_handover_text({.port = port, .launch_id = kLaunch, .secret = kSecret});
    ASSERT_TRUE(edge) << port;
    const auto read = qv::fronts::parse_serve_handover(*edge);
    ASSERT_TRUE(read) << port;
    EXPECT_EQ(read->port, port);
  }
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

TEST(ServeHandover, WhatCannotBeHandedOverIsRefusedAndNamesNothing) {
  ::unsetenv(qv::fronts::kServeHandoverVariable);
  // A record that cannot be written is not handed over.
  EXPECT_FALSE(qv::fronts::hand_over_serve({.port = 0, .launch_id = kLaunch, .secret = kSecret}));
  EXPECT_EQ(std::getenv(qv::fronts::kServeHandoverVariable), nullptr);
  // Nor is one when no descriptor is left for the memory file.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit none = limit;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool handed = qv::fronts::hand_over_serve({.port = 40000, .launch_id = kLaunch, .secret = kSecret});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_FALSE(handed);
  EXPECT_EQ(std::getenv(qv::fronts::kServeHandoverVariable), nullptr);
  // A stale value in the variable gives way to the new record's descriptor.
  ::setenv(qv::fronts::kServeHandoverVariable, "x", 1);
  ASSERT_TRUE(qv::fronts::hand_over_serve({.port = 40001, .launch_id = kLaunch, .secret = kSecret}));
  const auto taken = qv::fronts::take_serve_handover();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->port, 40001);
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

// The page's first call, with the secret cookie of the launch handed over.
httplib::Result bootstrap_with_cookie(httplib::Client& client, const std::string& secret) {
  return client.Post("/ipc", {{"Cookie", "qv_secret_" + kLaunch + "=" + secret}}, R"({"command":"bootstrap","args":{}})",
                     "application/json");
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
  const auto in = bootstrap_with_cookie(client, kSecret);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 200);
  const auto refused = bootstrap_with_cookie(client, std::string(64, 'b'));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(child.wait_exit(std::chrono::seconds(20)), 0);
}

// A sealed memory file holding `text`, left open across exec: what a launcher hands over.
int sealed_record(const std::string& text) {
  const int fd = ::memfd_create("quentrovia-serve-handover", MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  return fd;
}

// A standard stream is never taken, not even one that is a sealed memory file holding a record: it is neither
// read nor closed.
TEST(ServeHandover, AStandardStreamIsNeverTakenEvenASealedOne) {
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  const int record = sealed_record("quentrovia-serve-handover-1 40000 " + kLaunch + " " + kSecret + "\n");
  ASSERT_EQ(::dup2(record, STDERR_FILENO), STDERR_FILENO);
  ::setenv(qv::fronts::kServeHandoverVariable, "2", 1);
  const auto taken = qv::fronts::take_serve_handover();
  const bool still_open = ::fcntl(STDERR_FILENO, F_GETFD) >= 0;
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(record);
  EXPECT_FALSE(taken);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(std::getenv(qv::fronts::kServeHandoverVariable), nullptr);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the program is handed, and what it says of it in its log (empty: nothing).
struct Handed {
  std::string name;
  std::function<int()> descriptor;  // the descriptor the variable names (-1: the variable holds "x")
  std::string logged;
};

// A program handed a record it cannot take, or one whose port another program holds now, starts as it was asked,
// with a secret of its own: a page of the launch before is not let in with the old one.
TEST(ServeHandover, WhatCannotBeTakenIsLeftAndTheProgramStartsAfresh) {
  const int port = free_port();
  const std::string record = "quentrovia-serve-handover-1 " + std::to_string(port) + " " + kLaunch + " " + kSecret + "\n";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::vector<Handed> cases = {
      {"a record whose port another program holds now",
       [&] { return sealed_record(record); }, ""},
      {"a record with a port no front draws",
       [&] { return sealed_record("quentrovia-serve-handover-1 0 " + kLaunch + " " + kSecret + "\n"); },
       "Reprise du service ignorée : enregistrement illisible"},
      {"a record of another version",
       [&] { return sealed_record("quentrovia-serve-handover-2 " + std::to_string(port) + " " + kLaunch + " " + kSecret + "\n"); },
       "Reprise du service ignorée : enregistrement illisible"},
      {"a pipe", [&] { return pipe_fds[0]; }, "non scellé"},
      {"a memory file that anyone may still change",
       [&] {
         const int fd = ::memfd_create("unsealed", MFD_ALLOW_SEALING);
         EXPECT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
         return fd;
       },
       "non scellé"},
      {"no descriptor", [] { return -1; }, ""},
  };
  for (const Handed& c : cases) {
    SCOPED_TRACE(c.name);
    qv::test::TempDir home("serve-handover");
    // The port of the record is held by another program for the first case only.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool hold = &c == &cases.front();
    if (hold) {
      ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(::listen(holder, 1), 0);
    }
    const int fd = c.descriptor();
    qv::test::Child child(home.path(), {"serve", "--legacy-migration"},
                          {std::string(qv::fronts::kServeHandoverVariable) + "=" + (fd < 0 ? "x" : std::to_string(fd))});
    if (fd >= 0 && fd != pipe_fds[0]) ::close(fd);
    const std::string line = child.line();
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    const int got_port = std::atoi(line.substr(prefix.size()).c_str());
    const std::string secret = line.substr(line.find("secret=") + 7);
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(secret, kSecret);
    if (hold) {
      EXPECT_NE(got_port, port);
    }
    httplib::Client client("127.0.0.1", got_port);
    const auto old = bootstrap_with_cookie(client, kSecret);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 403);
    const auto fresh = client.Post("/ipc", {{"X-Quentrovia-Secret", secret}}, R"({"command":"bootstrap","args":{}})",
                                   "application/json");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(20)), 0);
    ::close(holder);
    const std::string log = read_text(home.path() / "data" / "com.quentrovia.studio" / "logs" / "quentrovia-studio.log");
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("Reprise du service ignorée"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace unit_fronts_serve_handover
