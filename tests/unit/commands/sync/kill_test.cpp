// A program killed (SIGKILL) in the middle of a cycle: while its push waits for the platform's receipts, and
// while the pages of a pull are being applied. After a restart and a new cycle every saved record exists,
// the platform applied each operation once, the stored cursor never stood past a page not applied, and the
// database is sound.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/sync_platform.hpp"
#include "support/ipc_session.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_sync_kill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
const std::string kDevice = "77777777-7777-4777-8777-777777777777";
const json kLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};

std::string uuid(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "abcdef00-0000-4000-8000-%012d", i);
  return buf;
}

// One run of the worker on `home`: the requests as a script, the reply lines; `on_start` is given its pid.
class Worker {
 public:
  Worker(const fs::path& home, std::string base) : home_(home), base_(std::move(base)) {}

  std::vector<json> run(const std::vector<json>& requests, std::function<void(pid_t)> on_start = {},
                        int* status = nullptr) {
    const fs::path in = home_ / "script.jsonl";
    const fs::path out = home_ / "replies.jsonl";
    {
      std::ofstream f(in, std::ios::trunc);
      for (const auto& r : requests) f << r.dump() << '\n';
    }
    const std::string program = (fs::path(QV_BINARY).parent_path() / "qv_sync_ipc_worker").string();
    const std::string data = "XDG_DATA_HOME=" + (home_ / "data").string();
    const std::string cache = "XDG_CACHE_HOME=" + (home_ / "cache").string();
    const int in_fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> args = {program, base_, "jeton-a"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {data, cache, "HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
    // The worker keeps the test's clock, also where the suite runs on one moved by a preloaded library: the
    // platform beside the test issues its access pages on that clock.
    for (const char* name : {"LD_PRELOAD", "FAKETIME", "FAKETIME_DONT_FAKE_MONOTONIC", "ASAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in_fd);
    ::close(out_fd);
    if (on_start) on_start(pid);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (status) *status = st;
    std::vector<json> replies;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);) {
      auto v = json::parse(line, nullptr, false);
      if (!v.is_discarded() && !v.contains("event")) replies.push_back(std::move(v));
    }
    return replies;
  }

 private:
  fs::path home_;
  std::string base_;
};

class Killed : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = worker.run({req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}})});
    ASSERT_EQ(r.size(), 1u);
    db = qv::test::find_database(dir.path() / "data");
    ASSERT_FALSE(db.empty());
    account = qv::test::sql_text(db, "SELECT id FROM users WHERE username='admin'");
    platform.add_account("jeton-a", {account, "Alice MARTIN", kDevice});
    qv::test::sql_rows(db, "INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','" + account + "','" +
                               kOrganization + "','" + kDevice + "');INSERT INTO project_access_state VALUES(1,1,0,4102444800,1)");
  }
  std::string sql(const std::string& text) { return qv::test::sql_text(db, text); }
  void expect_sound() { EXPECT_EQ(sql("PRAGMA integrity_check"), "ok"); }

  qv::test::TempDir dir{"sync-kill"};
  qv::fakes::SyncPlatform platform{kOrganization};
  Worker worker{dir.path(), platform.url()};
  fs::path db;
  std::string account;
};

TEST_F(Killed, WhileThePushWaitsForItsReceipts) {
  std::vector<json> saves = {req("login", kLogin)};
  for (int i = 0; i < 6; ++i) {
    saves.push_back(req("save_project", {{"input",
                                          {{"name", "Poste " + std::to_string(20 + i)},
                                           {"number", "N-" + std::to_string(20 + i)},
                                           {"status", "active"},
                                           {"details", json::object()}}}}));
  }
  ASSERT_EQ(worker.run(saves).size(), 7u);
  const std::string projects = sql("SELECT group_concat(id) FROM (SELECT id FROM projects ORDER BY id)");
  const std::string pending = sql("SELECT count(*) FROM sync_outbox WHERE status='pending'");
  ASSERT_EQ(pending, "6");

  // The push reaches the platform, which applies it; the program dies before the receipts come back.
  std::mutex m;
  std::condition_variable cv;
  bool pushed = false;
  platform.on_request("/v1/sync/push", [&](const std::string&) {
    {
      std::lock_guard lock(m);
      pushed = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  int status = 0;
  worker.run({req("login", kLogin), req("business_sync_run")},
             [&](pid_t pid) {
               std::unique_lock lock(m);
               ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return pushed; }));
               ::kill(pid, SIGKILL);
             },
             &status);
  ASSERT_TRUE(WIFSIGNALED(status));
  expect_sound();
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox WHERE status='pending'"), "6");
  EXPECT_EQ(sql("SELECT group_concat(id) FROM (SELECT id FROM projects ORDER BY id)"), projects);

  // After a restart the same operations go again; the platform answers the receipts it gave.
  platform.on_request("/v1/sync/push", {});
  auto r = worker.run({req("login", kLogin), req("business_sync_run")});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[1].contains("ok")) << r[1];
  EXPECT_EQ(sql("SELECT group_concat(DISTINCT status) FROM sync_outbox"), "accepted");
  EXPECT_EQ(sql("SELECT group_concat(id) FROM (SELECT id FROM projects ORDER BY id)"), projects);
  const auto applied = platform.applied_all();
  EXPECT_EQ(applied.size(), 6u);
  for (const auto& [operation, times] : applied) EXPECT_EQ(times, 1) << operation;
  expect_sound();
}

TEST_F(Killed, WhileThePagesOfAPullAreApplied) {
  for (int i = 0; i < 5 * 32; ++i) {
    platform.add_state({{"entityId", uuid(i)},
                        {"projectId", uuid(i)},
                        {"payload",
                         {{"kind", "project"},
                          {"data", {{"name", "Reçu " + std::to_string(i)}, {"number", "R-" + std::to_string(i)}, {"status", "active"}, {"details", json::object()}, {"company", nullptr}, {"records", json::array()}}}}},
                        {"authorId", "cccccccc-cccc-4ccc-8ccc-cccccccccccc"},
                        {"authorName", "Anne ROUX"},
                        {"deviceId", "dddddddd-dddd-4ddd-8ddd-dddddddddddd"},
                        {"operationId", "ffffffff-0000-4000-8000-" + uuid(i).substr(24)},
                        {"acceptedAt", "2026-01-15T10:00:00+00:00"}});
  }
  std::atomic<int> pulls{0};
  pid_t target = 0;
  std::mutex m;
  platform.on_request("/v1/sync/pull", [&](const std::string&) {
    const int n = ++pulls;
    // A fast worker could ask for page 4 before the kill lands: that page is held back until it has.
    if (n > 3) std::this_thread::sleep_for(std::chrono::seconds(2));
    if (n != 3) return;
    std::lock_guard lock(m);
    const pid_t pid = target;
    // Page 3 leaves now; the program dies while it applies it (or just before, or just after).
    std::thread([pid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      ::kill(pid, SIGKILL);
    }).detach();
  });
  int status = 0;
  worker.run({req("login", kLogin), req("business_sync_run")},
             [&](pid_t pid) {
               std::lock_guard lock(m);
               target = pid;
             },
             &status);
  ASSERT_TRUE(WIFSIGNALED(status));
  expect_sound();
  const std::string cursor = sql("SELECT coalesce(json_extract(cursor_json,'$.sequence'),0) FROM sync_cursor");
  const int applied_pages = cursor.empty() ? 0 : std::stoi(cursor) / 32;
  EXPECT_LE(applied_pages, 3);
  // Whatever was applied is whole pages, and the cursor names exactly them.
  EXPECT_EQ(sql("SELECT count(*) FROM projects WHERE name LIKE 'Reçu %'"), std::to_string(applied_pages * 32));

  platform.on_request("/v1/sync/pull", {});
  auto r = worker.run({req("login", kLogin), req("business_sync_run")});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[1].contains("ok")) << r[1];
  EXPECT_EQ(sql("SELECT count(*) FROM projects WHERE name LIKE 'Reçu %'"), "160");
  EXPECT_EQ(sql("SELECT json_extract(cursor_json,'$.sequence') FROM sync_cursor"), "160");
  expect_sound();
}

}  // namespace

}  // namespace unit_commands_sync_kill
