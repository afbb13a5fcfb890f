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
    std::vector<std::string> env_text = extra;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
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

}  // namespace
}  // namespace unit_platform_power_cut_keyed_commit
