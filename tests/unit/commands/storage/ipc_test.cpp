// storage_usage and storage_clean through the built program's ipc front, on its own data folder.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/helpers.hpp"
#include "platform/file_lock.hpp"
#include "support/ipc_session.hpp"

namespace unit_commands_storage_ipc {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using qv::test::req;

const json& item(const json& report, std::string_view id) {
  for (const auto& i : report.at("items"))
    if (i.at("id") == id) return i;
  throw std::runtime_error("no item " + std::string(id));
}

// The cleaning is open to every signed-in session, the reader's included: it deletes only the program's backups.
TEST(StorageIpc, UsageThenCleaningOfOldMigrationBackups) {
  qv::test::TempDir dir("storage-ipc");
  auto first = qv::test::run_ipc(
      dir.path(),
      {req("storage_usage"),
       req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
       req("create_user", {{"input", json::array({"Paul", "Roux", "proux", "mot de passe de Paul", "reader", "", ""})}})});
  EXPECT_EQ(first.lines[0], R"({"error":{"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."}})");
  ASSERT_TRUE(first.replies[2].contains("ok")) << first.lines[2];

  // Two backups of one folder: the newest is kept, the older one is cleanable.
  const fs::path backups = dir.path() / "data" / "com.quentrovia.studio" / "migration-backups";
  fs::create_directories(backups);
  const fs::path older = backups / ("before-v50-" + qv::new_id() + ".sqlite");
  const fs::path newest = backups / ("before-v51-" + qv::new_id() + ".sqlite");
  std::ofstream(older, std::ios::binary) << std::string(100, 'x');
  std::ofstream(newest, std::ios::binary) << std::string(300, 'x');

  auto r = qv::test::run_ipc(dir.path(), {req("login", {{"username", "proux"}, {"password", "mot de passe de Paul"}}),
                                          req("storage_usage"), req("storage_clean"), req("storage_usage")});
  ASSERT_TRUE(r.replies[1].contains("ok")) << r.lines[1];
  const json& before = r.replies[1]["ok"];
  EXPECT_EQ(before["items"].size(), 7u);
  EXPECT_EQ(before["backups"], 1);
  EXPECT_EQ(item(before, "migration")["bytes"], 400);
  EXPECT_EQ(item(before, "migration")["cleanable"], 100);
  ASSERT_TRUE(r.replies[2].contains("ok")) << r.lines[2];
  EXPECT_EQ(r.replies[2]["ok"]["freed"], 100);
  EXPECT_EQ(r.replies[3]["ok"]["cleanable"], 0);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(newest));
}

// The program on `home`'s folder, fed one request at a time through a pipe.
class Program {
 public:
  explicit Program(const fs::path& home) {
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(from_child), 0);
    const std::string data = (home / "data").string();
    const std::string cache = (home / "cache").string();
    pid_ = ::fork();
    if (pid_ == 0) {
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
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~Program() {
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }
  void send(const json& request) {
    const std::string line = request.dump() + "\n";
    EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The next reply, events skipped.
  json reply() {
    for (;;) {
      std::string line;
      char c = 0;
      while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
      if (line.empty()) return json();
      auto v = json::parse(line, nullptr, false);
      if (!v.contains("event")) return v;
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// Another program starting on the folder migrates its database and writes the backup first, under the turn every
// open of that database takes: the cleaning waits for that turn before it judges the copy being written a
// leftover of an interrupted start.
TEST(StorageIpc, CleaningWaitsForTheMigrationBackupAnotherStartIsWriting) {
  qv::test::TempDir dir("storage-ipc-turn");
  auto first = qv::test::run_ipc(
      dir.path(), {req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}})});
  ASSERT_TRUE(first.replies[0].contains("ok")) << first.lines[0];
  const fs::path data = dir.path() / "data" / "com.quentrovia.studio";
  const fs::path backups = data / "migration-backups";
  fs::create_directories(backups);
  const fs::path copy = backups / ("before-v50-" + qv::new_id() + ".sqlite.partial");

  Program program(dir.path());
  program.send(req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}));
  ASSERT_TRUE(program.reply().contains("ok"));
  {
    // The other start, past its own program's start: the turn, then the copy it writes.
    auto turn = qv::platform::FolderLock::acquire(data);
    ASSERT_TRUE(turn);
    std::ofstream(copy, std::ios::binary) << std::string(100, 'x');
    program.send(req("storage_clean"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(fs::exists(copy));
  }
  // The turn given back with the copy still unnamed: a start that stopped there, whose copy goes.
  const json cleaned = program.reply();
  ASSERT_TRUE(cleaned.contains("ok")) << cleaned.dump();
  EXPECT_EQ(cleaned["ok"]["freed"], 100);
  EXPECT_FALSE(fs::exists(copy));
}

}  // namespace

}  // namespace unit_commands_storage_ipc
