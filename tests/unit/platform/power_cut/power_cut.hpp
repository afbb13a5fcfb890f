#pragma once
// The power-cut rounds: the program (`serve`, local mode, its folder dialog answering an export folder) runs on
// a page cache that forgets (tests/support/volatile_cache.c) and is killed at an instant the round chooses; the
// test folder is then rebuilt from what the program made durable alone, as a power cut leaves it, and the
// program is started again normally. What it answered before the kill must be there after the restart.
//
// QV_POWER_CUT_ROUNDS sets the rounds of each case (4 by default); QV_POWER_CUT_PROGRAM runs another build of
// the program, to measure what it loses.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/ends_with_test.hpp"
#include "support/ipc_session.hpp"
#include "support/served_address.hpp"
#include "support/temp_dir.hpp"
#include "support/volatile_cache.hpp"

namespace qv::power_cut {

namespace fs = std::filesystem;
using nlohmann::json;

inline int rounds() {
  const char* text = std::getenv("QV_POWER_CUT_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 4;
}

inline std::string program() {
  const char* other = std::getenv("QV_POWER_CUT_PROGRAM");
  return other && *other ? std::string(other) : std::string(QV_BINARY);
}

inline const json kAdminLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};

// One run of `serve` on a home folder: its address read from its first line, its commands called over HTTP.
class Program {
 public:
  Program(const fs::path& home, const std::vector<std::string>& extra, const fs::path& exports) {
    int from[2];
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string()};
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool replaced = false;
      for (const auto& mine : env_text) replaced = replaced || v.starts_with(mine.substr(0, mine.find('=') + 1));
      if (!replaced) env_text.emplace_back(v);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const std::string binary = program();
    std::vector<std::string> args = {binary, "serve", "--export-dir", exports.string(), "--legacy-migration"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t test_program = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      test::end_with_test(test_program);
      ::dup2(from[1], 1);
      ::execve(binary.c_str(), argv.data(), env.data());
      ::_exit(127);
    }
    ::close(from[1]);
    out_ = from[0];
    const std::string line = read_line();
    const auto address = test::served_address(line);
    if (!address) {
      ADD_FAILURE() << "no address from the program: «" << line << "»";
      return;
    }
    port_ = address->port;
    secret_ = address->secret;
  }
  ~Program() {
    kill();
    if (out_ >= 0) ::close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool ready() const { return port_ > 0; }
  // The running program's process id (for a test that stops and resumes it).
  pid_t pid() const { return pid_; }

  // The reply: {"ok":…} or {"error":…}, {"lost":…} when none came.
  json call(const std::string& command, const json& args = json::object()) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    client.set_write_timeout(120, 0);
    const auto res = client.Post("/ipc?secret=" + secret_, json{{"command", command}, {"args", args}}.dump(),
                                 "application/json");
    if (!res) return {{"lost", httplib::to_string(res.error())}};
    return json::parse(res->body, nullptr, false);
  }
  json ok(const std::string& command, const json& args = json::object()) const {
    json r = call(command, args);
    EXPECT_TRUE(r.contains("ok")) << command << ": " << r.dump();
    return r.contains("ok") ? r["ok"] : json();
  }

  // The power goes: no flush, no clean end.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // A normal end; its exit status.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string read_line() {
    std::string text;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 120'000) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n') return text;
      text += c;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string secret_;
};

// A home folder watched by the cache: the program's data, cache and export folders, and the files it imports.
class Home {
 public:
  Home() : cache_(home_.path(), store_.path() / "records") { fs::create_directories(exports()); }

  const fs::path& path() const { return home_.path(); }
  fs::path exports() const { return home_.path() / "exports"; }
  fs::path data() const { return home_.path() / "data" / "com.quentrovia.studio"; }
  fs::path database() const { return data() / "quentrovia.sqlite"; }

  // A run without the cache, as a user starts it.
  std::unique_ptr<Program> start() const { return std::make_unique<Program>(path(), std::vector<std::string>{}, exports()); }
  // A run under the cache, everything on the disk now taken as durable.
  std::unique_ptr<Program> start_forgetful() {
    cache_.take_as_durable();
    return std::make_unique<Program>(path(), cache_.environment(), exports());
  }
  // After the kill: the folder as the cut leaves it.
  void cut() { cache_.cut(); }

  std::string sql(const std::string& text) const { return test::sql_text(database(), text); }

 private:
  test::TempDir home_{"power-cut"};
  test::TempDir store_{"power-cut-records"};
  test::VolatileCache cache_;
};

// How one round ended: whether the request was answered before the kill, with what, and how long the request
// took when the kill waited for its answer.
struct Cut {
  bool answered = false;
  json reply;
  std::chrono::microseconds took{0};
};

// Sends `command` to a forgetful run (after `before`, the sign-in), then kills it: right after its answer when
// `at` is empty, else `at` after the request left (the answer counts only when it came before the kill).
inline Cut cut_round(Home& home, const std::function<void(Program&)>& before, const std::string& command,
                     const json& args, std::optional<std::chrono::microseconds> at) {
  auto p = home.start_forgetful();
  Cut out;
  if (!p->ready()) return out;
  before(*p);
  if (!at) {
    const auto sent = std::chrono::steady_clock::now();
    out.reply = p->call(command, args);
    out.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
    out.answered = out.reply.contains("ok");
  } else {
    std::atomic<bool> came{false};
    json reply;
    std::thread caller([&] {
      reply = p->call(command, args);
      came = true;
    });
    std::this_thread::sleep_for(*at);
    const bool before_kill = came.load();
    p->kill();
    caller.join();
    out.reply = reply;
    out.answered = before_kill && reply.contains("ok");
  }
  p->kill();
  home.cut();
  return out;
}

inline void sign_in(Program& p) { p.ok("login", kAdminLogin); }

// The tally of a case's rounds, printed for the record and held to zero losses.
struct Tally {
  std::string name;
  int rounds = 0, answered = 0, lost = 0;
  ~Tally() {
    std::cout << "power cut, " << name << ": " << rounds << " rounds, " << answered << " answered, " << lost
              << " lost\n";
    EXPECT_EQ(lost, 0) << name;
  }
};

// The instant of round `i`: even rounds cut right after the answer, odd ones at a random instant within the
// time the last answered request took.
class Instants {
 public:
  std::optional<std::chrono::microseconds> next(int i) {
    if (i % 2 == 0) return std::nullopt;
    std::uniform_int_distribution<long> pick(0, std::max<long>(1, last_.count()));
    return std::chrono::microseconds(pick(random_));
  }
  // After each round: the time its request took, when it was waited for.
  void took(const Cut& cut) {
    if (cut.took.count() > 0) last_ = cut.took;
  }

 private:
  std::mt19937 random_{std::random_device{}()};
  std::chrono::microseconds last_{20'000};
};

// The request a round sends to the forgetful run, after `before`.
struct Round {
  std::string command;
  json args;
  std::function<void(Program&)> before = sign_in;
};

// A case of rounds. After each cut the program starts again normally (signed in unless `sign_in_after` is
// false); what it answered before the kill must be there (`kept`), and whatever the cut took, `after` holds and
// the database is whole.
struct Case {
  std::string name;
  std::function<Home&(int)> home;  // the home of round i
  std::function<Round(Home&, int)> round;  // built between two runs: it may read what the last round left
  std::function<bool(Home&, Program&, const json&)> kept;
  std::function<void(Home&, Program&)> after = nullptr;
  bool sign_in_after = true;
};

inline void run_case(const Case& c) {
  Tally tally{c.name};
  Instants instants;
  for (int i = 0; i < rounds(); ++i) {
    SCOPED_TRACE(c.name + ", round " + std::to_string(i));
    Home& home = c.home(i);
    const Round round = c.round(home, i);
    const auto at = instants.next(i);
    const Cut cut = cut_round(home, round.before, round.command, round.args, at);
    if (!at) {
      EXPECT_TRUE(cut.answered) << cut.reply.dump();
    }
    instants.took(cut);
    ++tally.rounds;
    auto p = home.start();
    ASSERT_TRUE(p->ready());
    if (c.sign_in_after) sign_in(*p);
    if (cut.answered) {
      ++tally.answered;
      if (!c.kept(home, *p, cut.reply["ok"])) ++tally.lost;
    }
    if (c.after) c.after(home, *p);
    EXPECT_EQ(p->stop(), 0);
    EXPECT_EQ(home.sql("PRAGMA integrity_check"), "ok");
  }
}

}  // namespace qv::power_cut
