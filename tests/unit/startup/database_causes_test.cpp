// The database's failures as the user meets them through the program (ipc front, local mode): at the start
// and on a save, a failure whose cause a retry cannot mend says its cause (a full disk, a read-only folder, a
// damaged or unreadable file, a file that is not ours), and the file stays as it was; the transient ones keep
// the retry sentence.

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_session.hpp"
#include "support/program_child.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritable_folder.hpp"

namespace unit_startup_database_causes {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;

const std::string kRetry = "Impossible d’effectuer cette opération. Réessayez.";
const std::string kDiskFull =
    "Espace disque insuffisant : rien n’a été enregistré. Les données déjà enregistrées sont conservées ; libérez de "
    "l’espace sur le disque, puis recommencez.";

std::string read_only(const fs::path& folder) {
  return "Dossier de données en lecture seule : « " + folder.string() +
         " » ne peut pas être modifié, rien n’a été enregistré. Les données déjà enregistrées sont conservées ; rendez "
         "ce dossier accessible en écriture, puis recommencez.";
}
std::string damaged(const fs::path& file) {
  return "Fichier de données endommagé : « " + file.string() +
         " » ne peut pas être utilisé. Il est conservé tel quel ; restaurez une sauvegarde ou transmettez ce fichier à "
         "l’assistance.";
}
std::string unreadable(const fs::path& file) {
  return "Fichier de données inaccessible : « " + file.string() +
         " » n’a pas pu être lu ou écrit (erreur du disque ou accès refusé). Il est conservé tel quel ; vérifiez le "
         "disque et les droits d’accès, puis recommencez.";
}
std::string foreign(const fs::path& file) {
  return "Fichier étranger à Quentrovia Studio : « " + file.string() +
         " » appartient à une autre application. Il est laissé tel quel ; déplacez-le ou renommez-le, puis relancez "
         "Quentrovia Studio.";
}
// The start's message box text around a detail.
std::string start_failure(const std::string& detail) {
  return "Quentrovia Studio n’a pas pu démarrer.\n\n" + detail +
         "\n\nSi une mise à jour vient d’être lancée, attendez la fin de l’installation, puis essayez de rouvrir "
         "Quentrovia Studio. Si le problème persiste, transmettez le journal de l’application à l’assistance.\n";
}

// Standard error ends with the start's message (the log's own lines come before it).
bool shows(const std::string& err, const std::string& message) { return err.ends_with(message); }

std::string error_reply(const std::string& message) { return qv::test::error_line("Storage", message); }

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const json kAdmin = req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
const json kLogin = req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}});
json project(const std::string& name, std::size_t detail_bytes = 0) {
  return req("save_project", {{"input", {{"name", name}, {"number", "N-" + name}, {"status", "active"},
                                         {"details", {{"notes", std::string(detail_bytes, 'x')}}}}}});
}

// The library preloaded into the program to make the database's reads fail (built beside the program).
fs::path io_faults_library() { return fs::path(QV_BINARY).parent_path() / "libqv_test_io_faults.so"; }

struct ProgramRun {
  int status = -1;
  std::vector<std::string> replies;  // events left out
  std::string err;
};

class DatabaseCauses : public ::testing::Test {
 protected:
  fs::path data() const { return home.path() / "data" / "com.quentrovia.studio"; }
  fs::path db() const { return data() / "quentrovia.sqlite"; }
  std::string log_text() const { return bytes_of(data() / "logs" / "quentrovia-studio.log"); }

  // One run of the program on this home: the requests in, the replies, the exit status and standard error out.
  ProgramRun run(const std::vector<json>& requests, const std::string& env = "") {
    const fs::path script = home.path() / "script.jsonl";
    const fs::path out = home.path() / "out.jsonl";
    const fs::path err = home.path() / "err.txt";
    {
      std::ofstream f(script, std::ios::trunc);
      for (const auto& r : requests) f << r.dump() << '\n';
    }
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + (home.path() / "data").string() +
                            "' XDG_CACHE_HOME='" + (home.path() / "cache").string() + "' " + env + " '" + QV_BINARY +
                            "' ipc --legacy-migration < '" + script.string() + "' > '" + out.string() + "' 2> '" +
                            err.string() + "'";
    const int rc = std::system(cmd.c_str());
    ProgramRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (!json::parse(line).contains("event")) r.replies.push_back(line);
    r.err = bytes_of(err);
    return r;
  }
  // A first start that made the administrator and a project.
  void first_start() {
    auto r = run({kAdmin, project("Poste 1")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.replies.size(), 2u);
    ASSERT_TRUE(json::parse(r.replies[1]).contains("ok")) << r.replies[1];
  }
  // The environment that makes every read of the database fail (EIO) while `flag` exists.
  std::string failing_reads(const fs::path& flag) const {
    return "LD_PRELOAD='" + io_faults_library().string() + "' QV_TEST_EIO_FILE='" + db().string() +
           "' QV_TEST_EIO_FLAG='" + flag.string() + "' ASAN_OPTIONS=verify_asan_link_order=0";
  }

  qv::test::TempDir home{"causes"};
};

// The reply of a running program to one request, its events left out.
std::string ask(qv::test::Child& ipc, const json& request) {
  const std::string line = request.dump() + "\n";
  EXPECT_EQ(::write(ipc.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string reply = ipc.line();
  while (reply.starts_with("{\"event\"")) reply = ipc.line();
  return reply;
}

// A small disk of its own (a tmpfs of `bytes`) at `where`, seen by this test and the programs it starts only
// (a mount namespace of the test's own); not made without the right to mount.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, std::size_t bytes) : where_(where) {
    fs::create_directories(where_);
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    made = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (made) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Fills what is left of the disk; answers the filler file.
  fs::path fill() const {
    const fs::path filler = where_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return filler;
  }

  // More room on the same disk, its files kept.
  bool grow(std::size_t bytes) const {
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
  }

  bool made = false;

 private:
  fs::path where_;
};

// ---- the start

TEST_F(DatabaseCauses, AZeroLengthFileIsAFirstStart) {
  fs::create_directories(data());
  std::ofstream(db()).close();
  auto r = run({kAdmin, project("Poste 1")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.replies.size(), 2u);
  EXPECT_TRUE(json::parse(r.replies[1]).contains("ok")) << r.replies[1];
  EXPECT_EQ(bytes_of(db()).substr(68, 4), "QVST");
}

TEST_F(DatabaseCauses, AFileThatIsNotOursIsRefusedAtTheStartAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::string sql;
  };
  const Case cases[] = {
      {"another program's tables", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) "
                                   "VALUES ('relevé du 12 mars');"},
      {"another program's mark", "PRAGMA application_id=1179406164; CREATE TABLE users(id TEXT PRIMARY KEY);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data());
    fs::create_directories(data());
    qv::test::sql_rows(db(), c.sql);
    const std::string before = bytes_of(db());
    auto r = run({kAdmin});
    EXPECT_NE(r.status, 0);
    EXPECT_PRED2(shows, r.err, start_failure(foreign(db())));
    EXPECT_TRUE(r.replies.empty());
    EXPECT_EQ(bytes_of(db()), before);
    EXPECT_FALSE(fs::exists(data() / "quentrovia.sqlite-journal"));
  }
}

TEST_F(DatabaseCauses, ADamagedFileIsNamedAtTheStartAndKept) {
  first_start();
  // The header's page size and format bytes overwritten: SQLite no longer reads it as a database.
  std::string bytes = bytes_of(db());
  for (std::size_t i = 16; i < 24; ++i) bytes[i] = '\x5a';
  {
    std::ofstream out(db(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  auto r = run({kLogin});
  EXPECT_NE(r.status, 0);
  EXPECT_PRED2(shows, r.err, start_failure(damaged(db())));
  EXPECT_EQ(bytes_of(db()), bytes);
  // Nothing failed under SQLite: no errno is told.
  EXPECT_NE(log_text().find("SQLite operation failed: NotADatabase\n"), std::string::npos) << log_text();
}

TEST_F(DatabaseCauses, AFileTheDiskCannotReadIsNamedAtTheStartAndTheLogSaysWhy) {
  first_start();
  const std::string before = bytes_of(db());
  const fs::path flag = home.path() / "disk-fails";
  std::ofstream(flag).close();
  auto r = run({kLogin}, failing_reads(flag));
  EXPECT_NE(r.status, 0);
  EXPECT_PRED2(shows, r.err, start_failure(unreadable(db())));
  EXPECT_EQ(bytes_of(db()), before);
  // SQLite reports the failed read as a corrupt page; the log keeps what the system said.
  EXPECT_NE(log_text().find("errno 5: Input/output error)"), std::string::npos) << log_text();

  // The disk reads again: everything is there.
  fs::remove(flag);
  r = run({kLogin, req("list_projects")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.replies.at(1).find("Poste 1"), std::string::npos) << r.replies.at(1);
}

TEST_F(DatabaseCauses, AReadOnlyDataFolderIsNamedAtTheStart) {
  first_start();
  const std::string before = bytes_of(db());
  {
    qv::test::UnwritableFolder read_only_folder(data());
    if (!read_only_folder.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
    auto r = run({kLogin});
    EXPECT_NE(r.status, 0);
    EXPECT_PRED2(shows, r.err, start_failure(read_only(data())));
  }
  EXPECT_EQ(bytes_of(db()), before);
}

TEST_F(DatabaseCauses, ADatabaseFileThatCannotBeWrittenIsNamedAtTheStart) {
  first_start();
  const std::string before = bytes_of(db());
  // Read-only for its owner; root, whom the rights do not stop, by the file system's immutable flag.
  fs::permissions(db(), fs::perms::owner_read);
  const bool immutable = ::geteuid() == 0 && qv::test::set_immutable(db(), true);
  if (::geteuid() == 0 && !immutable) {
    fs::permissions(db(), fs::perms::owner_read | fs::perms::owner_write);
    GTEST_SKIP() << "this file system cannot refuse a file to root";
  }
  auto r = run({kLogin});
  if (immutable) qv::test::set_immutable(db(), false);
  fs::permissions(db(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(r.status, 0);
  EXPECT_PRED2(shows, r.err, start_failure(unreadable(db())));
  EXPECT_EQ(bytes_of(db()), before);
}

TEST_F(DatabaseCauses, AFirstStartOnAFullDiskSaysSoAndTheNextStartGoesOn) {
  SmallDisk disk(home.path() / "data", 160 * 1024);
  if (!disk.made) GTEST_SKIP() << "no right to mount a small disk here";
  auto r = run({kAdmin});
  EXPECT_NE(r.status, 0);
  EXPECT_PRED2(shows, r.err, start_failure(kDiskFull));
  EXPECT_NE(log_text().find("SQLite operation failed: DiskFull"), std::string::npos) << log_text();
  ASSERT_TRUE(disk.grow(8 * 1024 * 1024));
  r = run({kAdmin, project("Poste 1")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(json::parse(r.replies.at(1)).contains("ok")) << r.replies.at(1);
}

// ---- a save

TEST_F(DatabaseCauses, ASaveOnAFullDiskSaysSoKeepsWhatWasSavedAndGoesOnOnceThereIsSpace) {
  SmallDisk disk(home.path() / "data", 8 * 1024 * 1024);
  if (!disk.made) GTEST_SKIP() << "no right to mount a small disk here";
  first_start();
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  const fs::path filler = disk.fill();
  EXPECT_EQ(ask(ipc, project("Poste 2", 3'000)), error_reply(kDiskFull));
  EXPECT_NE(ask(ipc, req("list_projects")).find("Poste 1"), std::string::npos);
  fs::remove(filler);
  EXPECT_TRUE(json::parse(ask(ipc, project("Poste 2", 3'000))).contains("ok"));
  ::close(ipc.in);
  ipc.in = -1;
  EXPECT_EQ(ipc.wait_exit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(qv::test::sql_text(db(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(qv::test::sql_text(db(), "SELECT count(*) FROM projects"), "2");
}

TEST_F(DatabaseCauses, ASaveInAFolderMadeReadOnlySaysSo) {
  first_start();
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  {
    qv::test::UnwritableFolder read_only_folder(data());
    if (!read_only_folder.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
    EXPECT_EQ(ask(ipc, project("Poste 2")), error_reply(read_only(data())));
  }
  EXPECT_TRUE(json::parse(ask(ipc, project("Poste 2"))).contains("ok"));
}

TEST_F(DatabaseCauses, ASaveWhoseDiskStopsReadingNamesTheFile) {
  first_start();
  const fs::path flag = home.path() / "disk-fails";
  for (const auto& [name, value] :
       {std::pair{"LD_PRELOAD", io_faults_library().string()}, std::pair{"QV_TEST_EIO_FILE", db().string()},
        std::pair{"QV_TEST_EIO_FLAG", flag.string()}, std::pair{"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}})
    ::setenv(name, value.c_str(), 1);
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  for (const char* name : {"LD_PRELOAD", "QV_TEST_EIO_FILE", "QV_TEST_EIO_FLAG", "ASAN_OPTIONS"}) ::unsetenv(name);
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  std::ofstream(flag).close();
  EXPECT_EQ(ask(ipc, project("Poste 2")), error_reply(unreadable(db())));
  fs::remove(flag);
  EXPECT_TRUE(json::parse(ask(ipc, project("Poste 2"))).contains("ok"));
}

TEST_F(DatabaseCauses, ABusyDatabaseKeepsTheRetrySentence) {
  first_start();
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  // Another process holds the write lock past the busy timeout: a retry later may well succeed.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ask(ipc, project("Poste 2")), error_reply(kRetry));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(json::parse(ask(ipc, project("Poste 2"))).contains("ok"));
}

}  // namespace
}  // namespace unit_startup_database_causes
