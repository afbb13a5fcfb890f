// The encrypted profile database under a power cut: its commits go through our cipher VFS, which must pass the
// journal's flushes and its folder's on to the disk. Each commit answered before the cut is there after it,
// read with the profile's key, and the file stays an encrypted one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "power_cut.hpp"

namespace unit_platform_power_cut_keyed_commit {
namespace {

namespace fs = std::filesystem;
using namespace qv::power_cut;

// qv_keyed_commit_worker on the cache: lines in, answers out.
class Worker {
 public:
  Worker(const fs::path& database, const std::vector<std::string>& extra) {
    int to[2], from[2];
    EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    // The worker's own variables take the place of the inherited ones of the same name.
    std::vector<std::string> env_text = extra;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      bool replaced = false;
      for (const auto& mine : extra) replaced = replaced || v.starts_with(mine.substr(0, mine.find('=') + 1));
      if (!replaced) env_text.push_back(v);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    const std::string binary = (fs::path(QV_BINARY).parent_path() / "qv_keyed_commit_worker").string();
    std::string arg = database.string();
    char* argv[] = {const_cast<char*>(binary.c_str()), arg.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::execve(binary.c_str(), argv, env.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in_ = to[1];
    out_ = from[0];
  }
  ~Worker() {
    kill();
    ::close(in_);
    ::close(out_);
  }
  std::string commit(int n) {
    const std::string line = std::to_string(n) + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    std::string text;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n') return text;
      text += c;
    }
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

TEST(PowerCut, EncryptedProfileDatabaseCommit) {
  qv::test::TempDir root{"power-cut-keyed"}, store{"power-cut-keyed-records"};
  const fs::path profile = root.path() / "profil";
  fs::create_directories(profile);
  const fs::path database = profile / "profile.sqlite";
  qv::test::VolatileCache cache(root.path(), store.path() / "records");
  std::array<std::uint8_t, qv::database::ProfileKey::kSize> record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(7 * i + 1);
  ASSERT_TRUE(qv::database::register_profile_key(profile, std::make_shared<const qv::database::ProfileKey>(record)));

  Tally tally{"encrypted profile database"};
  for (int i = 0; i < rounds(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    cache.take_as_durable();
    {
      Worker worker(database, cache.environment());
      ASSERT_EQ(worker.commit(i), "ok " + std::to_string(i));
      worker.kill();
    }
    cache.cut();
    ++tally.rounds;
    ++tally.answered;
    auto conn = qv::database::open_database(database);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    auto kept = conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name=?1",
                                              "save-" + std::to_string(i));
    ASSERT_TRUE(kept);
    if (*kept != 1) ++tally.lost;
  }
  // Still SQLCipher's file, not a plain SQLite one.
  std::ifstream in(database, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));
}

// The same commits while the profile folder's flushes fail and make nothing durable (from the removal of the
// journal on, or that one only): a commit is told done only once a flush of the folder made the removal of its
// journal durable; one told unsecured is what a cut takes, as its journal comes back.
TEST(PowerCut, EncryptedProfileCommitWhoseFolderFlushFails) {
  struct Case {
    const char* plan;
    const char* told;
    bool kept;
  };
  for (const Case& c : {Case{"folder:2:once", "ok 1 kept", true}, Case{"folder:2:on", "ok 1 unsecured", false}}) {
    SCOPED_TRACE(c.plan);
    qv::test::TempDir root{"power-cut-keyed"}, store{"power-cut-keyed-records"};
    const fs::path profile = root.path() / "profil";
    fs::create_directories(profile);
    const fs::path database = profile / "profile.sqlite";
    std::array<std::uint8_t, qv::database::ProfileKey::kSize> record{};
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(7 * i + 1);
    ASSERT_TRUE(qv::database::register_profile_key(profile, std::make_shared<const qv::database::ProfileKey>(record)));
    {
      Worker first(database, {});
      ASSERT_EQ(first.commit(0), "ok 0");
    }
    qv::test::VolatileCache cache(root.path(), store.path() / "records");
    cache.take_as_durable();
    const fs::path flag = store.path() / "flushes-fail";
    std::vector<std::string> env = cache.environment();
    for (auto& v : env)
      if (v.starts_with("LD_PRELOAD="))
        v = "LD_PRELOAD=" + (fs::path(QV_BINARY).parent_path() / "libqv_test_io_faults.so").string() + ":" + v.substr(11);
    env.insert(env.end(), {std::string("QV_TEST_FSYNC=") + c.plan, "QV_TEST_FSYNC_PATH=" + fs::canonical(profile).string(),
                           "QV_TEST_FSYNC_FLAG=" + flag.string(), "QV_TEST_FSYNC_LOST=1"});
    {
      Worker worker(database, env);
      ASSERT_EQ(worker.commit(-1), "ok -1");  // opened, before any flush fails
      std::ofstream(flag).close();
      EXPECT_EQ(worker.commit(1), c.told);
      worker.kill();
    }
    cache.cut();
    auto conn = qv::database::open_database(database);
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    auto kept = conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name='save-1'");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, c.kept ? 1 : 0);
    EXPECT_EQ(conn->query_row<std::int64_t>("SELECT count(*) FROM local_maintenance WHERE name='save-0'").value_or(0), 1);
  }
}

}  // namespace
}  // namespace unit_platform_power_cut_keyed_commit
