// The program's first runs on a fresh data folder, driven as a user starts it: the modes of what it
// creates, the log of a process that is killed, and several processes starting at once.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/schema/migrations.hpp"
#include "platform/file_lock.hpp"
#include "support/ipc_session.hpp"
#include "support/temp_dir.hpp"

namespace unit_startup_first_run {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;

fs::path data_folder(const fs::path& home) { return home / "data" / "com.quentrovia.studio"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Restores the test process's umask when it ends.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(FirstRun, DataFolderAndFilesArePrivateUnderALooseUmask) {
  TempDir home("first-run-modes");
  {
    Umask loose(0);
    const nlohmann::json admin = {{"firstName", "Alice"}, {"lastName", "Martin"}, {"username", "admin.local"},
                                  {"password", "un mot de passe solide"}};
    auto run = qv::test::run_ipc(home.path(), {qv::test::req("bootstrap"), qv::test::req("create_admin", {{"input", admin}}),
                                               qv::test::req("battery_live_autosave", {{"name", "essai"}, {"content", "1;2\n"}})});
    ASSERT_TRUE(run.replies[1].contains("ok")) << run.lines[1];
    ASSERT_TRUE(run.replies[2].contains("ok")) << run.lines[2];
    ASSERT_TRUE(fs::exists(data_folder(home.path()) / "decharges"));
  }
  const fs::path data = data_folder(home.path());
  ASSERT_TRUE(fs::exists(data / "quentrovia.sqlite"));
  ASSERT_TRUE(fs::exists(data / "logs" / "quentrovia-studio.log"));
  std::size_t checked = 0;
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(data), 0700u);
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    const auto status = entry.symlink_status();
    if (fs::is_directory(status)) {
      EXPECT_EQ(mode_of(entry.path()), 0700u) << entry.path();
    } else if (fs::is_regular_file(status)) {
      EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    }
    ++checked;
  }
  EXPECT_GE(checked, 5u);  // at least the database, the log folder and the log, the bench folder and its file
}

TEST(FirstRun, LogKeepsWhatAKilledProcessWrote) {
  TempDir home("first-run-log");
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const std::string data = (home.path() / "data").string();
  const std::string cache = (home.path() / "cache").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::execl(QV_BINARY, QV_BINARY, "ipc", "--legacy-migration", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // One reply shows that the start-up, and its records, are done.
  const std::string request = "{\"command\":\"bootstrap\",\"args\":{}}\n";
  ASSERT_EQ(::write(to_child[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string reply;
  char c = 0;
  while (::read(from_child[0], &c, 1) == 1 && c != '\n') reply += c;
  EXPECT_NE(reply.find("\"ok\""), std::string::npos) << reply;
  // Past the once-a-second flush, then killed: nothing of its own ending runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(to_child[1]);
  ::close(from_child[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  const std::string log = read_text(data_folder(home.path()) / "logs" / "quentrovia-studio.log");
  EXPECT_NE(log.find("Local services initialized"), std::string::npos) << "log: " << log.size() << " bytes";
}

// Runs `processes` programs at once on one data folder, each reading `script`; answers their outputs.
std::vector<std::string> race(const fs::path& home, int round, const std::vector<std::string>& scripts) {
  const std::string env = "env XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
                          (home / "cache").string() + "' ";
  const int n = static_cast<int>(scripts.size());
  std::vector<int> codes(n, -1);
  std::vector<std::thread> starts;
  for (int i = 0; i < n; ++i) {
    const fs::path script = home / ("script-" + std::to_string(round) + "-" + std::to_string(i) + ".jsonl");
    std::ofstream(script) << scripts[i];
    starts.emplace_back([&, i, script] {
      const std::string tag = std::to_string(round) + "-" + std::to_string(i);
      const std::string cmd = env + "'" + QV_BINARY + "' ipc --legacy-migration < '" + script.string() + "' > '" +
                              (home / ("out" + tag)).string() + "' 2> '" + (home / ("err" + tag)).string() + "'";
      const int rc = std::system(cmd.c_str());
      codes[i] = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    });
  }
  for (auto& t : starts) t.join();
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const std::string tag = std::to_string(round) + "-" + std::to_string(i);
    EXPECT_EQ(codes[i], 0) << read_text(home / ("err" + tag));
    out.push_back(read_text(home / ("out" + tag)));
  }
  return out;
}

TEST(FirstRun, ConcurrentFirstStartsAllMigrateTheSameFolder) {
  // Every start migrates or finds the schema migrated: none fails busy while another one writes.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir home("first-run-concurrent");
    const auto outputs = race(home.path(), round, std::vector<std::string>(5, "{\"command\":\"bootstrap\",\"args\":{}}\n"));
    for (const auto& out : outputs) EXPECT_NE(out.find("\"ok\""), std::string::npos) << out;
    const fs::path db = data_folder(home.path()) / "quentrovia.sqlite";
    EXPECT_EQ(qv::test::sql_text(db, "SELECT count(*) FROM schema_migrations"), std::to_string(qv::database::kSchemaVersion));
    EXPECT_EQ(qv::test::sql_text(db, "SELECT max(version) FROM schema_migrations"), std::to_string(qv::database::kSchemaVersion));
  }
}

TEST(FirstRun, StartsWaitForAFirstMigrationThatHoldsTheWriteLockPastTheBusyTimeout) {
  // A loaded machine: the first start's migration holds the database's write lock 6.5 s, more than the
  // 5 s busy timeout. This test is that first start (the turn every open takes, and the write lock), and
  // twenty processes start meanwhile: each waits for its turn, then opens the migrated database.
  TempDir home("first-run-slow-migration");
  const fs::path data = data_folder(home.path());
  fs::create_directories(data);
  std::vector<std::string> outputs;
  {
    auto turn = qv::platform::FolderLock::acquire(data);
    ASSERT_TRUE(turn);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "quentrovia.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; CREATE TABLE migrating(x);", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(6500));
      // Rolled back: the processes find the database as a first start leaves it before its migration.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      turn = std::unexpected(std::error_code());
    });
    outputs = race(home.path(), 0, std::vector<std::string>(20, "{\"command\":\"bootstrap\",\"args\":{}}\n"));
    release.join();
  }
  for (const auto& out : outputs) EXPECT_NE(out.find("\"ok\""), std::string::npos) << out;
  const fs::path db = data / "quentrovia.sqlite";
  EXPECT_EQ(qv::test::sql_text(db, "SELECT max(version) FROM schema_migrations"), std::to_string(qv::database::kSchemaVersion));
  EXPECT_EQ(qv::test::sql_text(db, "SELECT count(*) FROM sqlite_schema WHERE name='migrating'"), "0");
}

// Where no Secret Service answers: a local start does not touch the vault, and the refusal that central-account
// commands meet is logged once, however many times the page asks.
TEST(FirstRun, ALocalStartLeavesTheVaultAloneAndOneRefusalIsLoggedOnce) {
  TempDir home("first-run-no-vault");
  const fs::path script = home.path() / "script.jsonl";
  {
    std::ofstream out(script);
    out << "{\"command\":\"bootstrap\",\"args\":{}}\n";
    for (int i = 0; i < 6; ++i) out << "{\"command\":\"cloud_known_account\",\"args\":{}}\n";
  }
  const std::string cmd = "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus XDG_DATA_HOME='" +
                          (home.path() / "data").string() + "' XDG_CACHE_HOME='" + (home.path() / "cache").string() +
                          "' '" + QV_BINARY + "' ipc --legacy-migration < '" + script.string() + "' > '" +
                          (home.path() / "out").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string out = read_text(home.path() / "out");
  EXPECT_TRUE(out.starts_with("{\"ok\"")) << out;
  const std::string log = read_text(data_folder(home.path()) / "logs" / "quentrovia-studio.log");
  EXPECT_EQ(log.find("Coffre natif"), std::string::npos) << log;
  std::size_t refusals = 0;
  for (auto at = log.find("Stockage local refusé"); at != std::string::npos; at = log.find("Stockage local refusé", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 1u) << log;
}

TEST(FirstRun, OnlyOneOfSeveralRacingFirstAdministratorsIsCreated) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TempDir home("first-run-admins");
    std::vector<std::string> scripts;
    for (int i = 0; i < 5; ++i) {
      const nlohmann::json admin = {{"firstName", "Alice"}, {"lastName", "Martin"},
                                    {"username", "admin" + std::to_string(i)}, {"password", "un mot de passe solide"}};
      scripts.push_back(qv::test::req("create_admin", {{"input", admin}}).dump() + "\n");
    }
    const auto outputs = race(home.path(), round, scripts);
    int created = 0;
    for (const auto& out : outputs) {
      if (out.find("\"ok\"") != std::string::npos) {
        ++created;
      } else {
        EXPECT_NE(out.find("\"Forbidden\""), std::string::npos) << out;
      }
    }
    EXPECT_EQ(created, 1);
    const fs::path db = data_folder(home.path()) / "quentrovia.sqlite";
    EXPECT_EQ(qv::test::sql_text(db, "SELECT count(*) FROM users"), "1");
    EXPECT_EQ(qv::test::sql_text(db, "SELECT count(*) FROM audit_events WHERE action='admin_created'"), "1");
  }
}

}  // namespace

}  // namespace unit_startup_first_run
