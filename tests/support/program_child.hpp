#pragma once
// A child process of the built program, with its standard input and output on pipes, its data and cache folders
// under a test's folder, the rest of the test's environment (and any descriptor the test left open on purpose)
// inherited. It ends with the test: killed when the object goes, and by the system when the test program itself
// goes without that (killed when its time ran out).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ends_with_test.hpp"
#include "support/test_paths.hpp"

namespace qv::test {

// A child process of the built program with its standard input and output on pipes.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  // `extra`: variables ("NAME=value") set for the child only, over the test's own.
  Child(const std::filesystem::path& home, std::vector<std::string> args, std::vector<std::string> extra = {}) {
    int to[2], from[2];
    EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    // Everything the child needs is made before fork(): only async-signal-safe calls follow it.
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string()};
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    const std::size_t own = env_text.size();
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool replaced = false;
      for (std::size_t i = 0; i < own && !replaced; ++i)
        replaced = v.starts_with(std::string_view(env_text[i]).substr(0, env_text[i].find('=') + 1));
      if (!replaced) env_text.emplace_back(v);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(QV_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
      end_with_test(parent);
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
    if (pid > 0 && wait_exit(std::chrono::milliseconds(0)) == -2) {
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
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

}  // namespace qv::test
