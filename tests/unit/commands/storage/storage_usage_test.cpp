/*
 * Measures and cleans a temporary data folder by calling storage_usage and storage_clean through
 * the router, inside the test process. The fixture builds an App on that folder with an open
 * session; a test then lays out files whose sizes, names and dates decide their category and
 * whether they may go, compares the report, cleans, and looks at what is left on disk. Cleaning
 * also takes the installation lock, which a child process holds in one test to have it refused.
 * The backup scan, the date reader and the file lock are tested directly as well.
 */
#include "commands/storage/storage.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "domain/helpers.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "platform/file_lock.hpp"
#include "router/router.hpp"
#include "support/file_times.hpp"

// POSIX leaves this declaration to the program. LockHolder passes it on so that its child runs
// with the test's own environment.
extern char** environ;

namespace qv::commands::storage {
namespace unit_commands_storage_storage_usage {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Missing parent folders are created, so a path is enough to lay out a tree. The unnamed stream
// closes at the end of its statement, so the full size is on disk before anything is measured.
void write_file(const fs::path& path, std::size_t size, char fill = 'x') {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void set_mtime(const fs::path& path, int seconds_ago) { qv::test::set_modified_seconds_ago(path, seconds_ago); }

// Gives names such as "before-v50-<id>.sqlite". The fresh id keeps two backups of the same version
// apart.
std::string backup_name(int version) { return "before-v" + std::to_string(version) + "-" + new_id() + ".sqlite"; }

// The result points into report, which must outlive it. An unknown id throws, so a misspelt
// category cannot pass as an empty one.
const json& item(const json& report, std::string_view id) {
  for (const auto& i : report.at("items")) {
    if (i.at("id") == id) return i;
  }
  throw std::runtime_error("no item " + std::string(id));
}

struct StorageTest : ::testing::Test {
  fs::path root;
  fs::path data;
  // Must stay above state, which is built from it: members are initialised in the order they are
  // declared.
  ProcessState process;
  AppState state{nullptr, process};
  App app;

  void SetUp() override {
    root = fs::temp_directory_path() / ("qv-storage-" + new_id());
    // The data folder sits one level below root, leaving room beside it for the cache and for
    // files that must not be measured.
    data = root / "data";
    fs::create_directories(data);
    app.state = &state;
    app.data_dir = data;
    // Only the path is set; the folder is not created, so a missing cache has to be measured as 0.
    app.cache_dir = root / "cache";
    sign_in(Role::Technician);
  }
  void TearDown() override { fs::remove_all(root); }

  // Opens a session straight in the store, with no account or password, so a test can choose the
  // role.
  void sign_in(Role role) {
    auto store = state.store.lock();
    ASSERT_TRUE(store);
    (*store)->start_session(SessionUser{"u1", "Anne", "Martin", "anne", role, std::nullopt});
  }

  // A refusal is reported with its message and gives a null JSON, on which a later at() throws
  // instead of reading a wrong value.
  json call(std::string_view command) {
    auto out = router::call_blocking(app, command, json::object());
    EXPECT_TRUE(out) << (out ? "" : router::failure_json(out.error()));
    return out ? json::parse(*out) : json();
  }
  // Returns the whole failure as JSON text, so one comparison covers both code and message. An
  // unexpected success gives an empty string.
  std::string call_error(std::string_view command) {
    auto out = router::call_blocking(app, command, json::object());
    EXPECT_FALSE(out);
    return out ? "" : router::failure_json(out.error());
  }
};

TEST_F(StorageTest, FreshDataDirectoryListsTheSevenCategoriesWithNothingToClean) {
  write_file(data / "quentrovia.sqlite", 4096);
  json report = call("storage_usage");
  // The order is checked too: the report lists its categories in this fixed sequence.
  const char* ids[] = {"migration", "updates", "databases", "recovery", "other", "cache", "application"};
  ASSERT_EQ(report.at("items").size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(report["items"][i]["id"], ids[i]);
  EXPECT_EQ(report["items"][0]["label"], "Sauvegardes avant migration");
  EXPECT_EQ(report["items"][1]["hint"], "Copie des données avant l’installation d’une version.");
  EXPECT_EQ(report["items"][6]["label"], "Application");
  for (const auto& i : report["items"]) EXPECT_EQ(i["cleanable"], 0);
  EXPECT_EQ(item(report, "databases")["bytes"], 4096);
  EXPECT_EQ(item(report, "migration")["bytes"], 0);
  EXPECT_EQ(item(report, "updates")["bytes"], 0);
  EXPECT_EQ(item(report, "cache")["bytes"], 0);  // no cache folder yet
  EXPECT_EQ(report["cleanable"], 0);
  EXPECT_EQ(report["backups"], 0);
  EXPECT_EQ(report["total"], 4096);  // the test program is not inside an ".app" bundle
}

TEST_F(StorageTest, EveryPathFallsIntoItsCategory) {
  // The category depends on the whole path, not just the extension: "-wal" counts as a database
  // but "-journal" does not, only the backups folder under updates counts as updates, and a
  // ".sqlite" file named before-company-recovery is recovery data.
  struct Case {
    const char* path;
    std::size_t size;
    const char* category;
  } cases[] = {
      {"quentrovia.sqlite-wal", 3, "databases"},
      {"quentrovia.sqlite-journal", 5, "other"},
      {"cloud-profiles/p1/profile.sqlite", 7, "databases"},
      {"cloud-profiles/p1/migration-backups/notes.txt", 11, "migration"},
      {"updates/state.json", 13, "other"},
      {"updates/backups/anything", 17, "updates"},
      {"recovery-drafts/a.json", 19, "recovery"},
      {"cloud-profiles/p1/encryption-recovery-v1/k", 23, "recovery"},
      {"before-company-recovery-2026.sqlite", 29, "recovery"},
      {"reference-objects/ab/abcdef", 31, "other"},
      {"x.sqlite", 37, "databases"},
  };
  // All sizes differ, so a file put in the wrong category changes two sums. Databases, for
  // example, must give 3 + 7 + 37 = 47 and recovery 19 + 23 + 29 = 71.
  std::map<std::string, std::uint64_t> expected;
  for (const auto& c : cases) {
    write_file(data / c.path, c.size);
    expected[c.category] += c.size;
  }
  // The cache lies outside the data folder and is measured from its own path.
  write_file(app.cache_dir / "web" / "page", 41);
  json report = call("storage_usage");
  for (const char* id : {"databases", "other", "migration", "updates", "recovery"}) {
    EXPECT_EQ(item(report, id)["bytes"], expected[id]) << id;
  }
  EXPECT_EQ(item(report, "cache")["bytes"], 41);
}

TEST_F(StorageTest, LinksAreCountedAsThemselvesAndNeverFollowed) {
  write_file(root / "outside" / "big", 100000);
  fs::create_directory_symlink(root / "outside", data / "linked");
  // A link back to the data folder itself: a walk that followed it would go round in circles, and
  // following the other link would add 100000 bytes.
  fs::create_directory_symlink(data, data / "loop");
  // lstat describes the link and not its target; the size of a symbolic link is the length of the
  // path it holds.
  const auto link_size = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_size);
  };
  json report = call("storage_usage");
  EXPECT_EQ(item(report, "other")["bytes"], link_size(data / "linked") + link_size(data / "loop"));
}

TEST_F(StorageTest, MigrationBackupsBeyondTheNewestOfEachFolderAreCleanedWithTheirCompanions) {
  const fs::path here = data / "migration-backups";
  const fs::path profile = data / "cloud-profiles" / "p1" / "migration-backups";
  const fs::path old1 = here / backup_name(50), old2 = here / backup_name(51), newest = here / backup_name(52);
  write_file(old1, 100);
  // Companions share the backup's name, with ".sqlite" replaced by another ending. One is a file
  // and the other a folder, and both must be counted and removed with their backup.
  write_file(fs::path(old1).replace_extension(".sqlite-wal"), 10);
  write_file(fs::path(old1).replace_extension(".objects") / "blob", 5);
  write_file(old2, 200);
  write_file(newest, 300);
  const fs::path p_old = profile / backup_name(40), p_new = profile / backup_name(40);
  write_file(p_old, 400);
  write_file(p_new, 500);
  // Both backups of this folder are version 40, so the modification time, set 100 seconds back, is
  // what makes this one the older.
  set_mtime(p_old, 100);
  write_file(here / "before-vX-not-a-backup.sqlite", 7);  // never a candidate

  json before = call("storage_usage");
  // old1, old2 and p_old: the newest of each folder is not counted, and the two folders are judged
  // separately.
  EXPECT_EQ(before["backups"], 3);
  EXPECT_EQ(item(before, "migration")["cleanable"], 100 + 10 + 5 + 200 + 400);
  // All files of the category count here, also those that stay: 715 cleanable bytes plus 300, 500
  // and 7 make 1522.
  EXPECT_EQ(item(before, "migration")["bytes"], 100 + 10 + 5 + 200 + 300 + 400 + 500 + 7);

  // Cleaning answers with a new report, measured after the deletion, plus the bytes it freed.
  json after = call("storage_clean");
  EXPECT_EQ(after["freed"], 715);
  EXPECT_EQ(after["backups"], 0);
  EXPECT_EQ(after["cleanable"], 0);
  EXPECT_FALSE(fs::exists(old1));
  EXPECT_FALSE(fs::exists(fs::path(old1).replace_extension(".sqlite-wal")));
  EXPECT_FALSE(fs::exists(fs::path(old1).replace_extension(".objects")));
  EXPECT_FALSE(fs::exists(old2));
  EXPECT_FALSE(fs::exists(p_old));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_TRUE(fs::exists(p_new));
  EXPECT_TRUE(fs::exists(here / "before-vX-not-a-backup.sqlite"));
  // Cleaning creates the lock file to take its lock and leaves it in place afterwards.
  EXPECT_TRUE(fs::exists(data / "updates" / "installation.lock"));
}

TEST_F(StorageTest, UpdateBackupsKeepOnlyTheNewestFinishedOne) {
  const fs::path backups = data / "updates" / "backups";
  const std::string unfinished = new_id(), incomplete = new_id(), older = new_id(), newer = new_id(),
                    undated = new_id(), bad_json = new_id();
  // A backup folder with no manifest at all counts as unfinished, just like one whose manifest
  // says complete is false.
  fs::create_directories(backups / unfinished);
  write_file(backups / unfinished / "data", 10);
  write_text(backups / incomplete / "backup.json", R"({"complete":false})");
  write_text(backups / older / "backup.json", R"({"complete":true,"createdAt":"2026-01-01T10:00:00+02:00"})");
  write_text(backups / newer / "backup.json", R"({"complete":true,"createdAt":"2026-01-01T08:30:00Z"})");
  // Dated by its manifest's modification time: 2020-01-01, before the others whatever the day of the run.
  write_text(backups / undated / "backup.json", R"({"complete":true,"createdAt":"hier"})");
  qv::test::set_modified(backups / undated / "backup.json",
                         std::chrono::system_clock::time_point(std::chrono::seconds(1'577'836'800)));
  // A manifest that cannot be parsed says nothing about its backup, so the folder is kept and not
  // treated as unfinished.
  write_text(backups / bad_json / "backup.json", "{complete");
  fs::create_directories(backups / "not-a-uuid");
  write_file(backups / new_id(), 3);  // a plain file with a UUID name
  // A manifest's place holding a link to an unfinished backup's manifest elsewhere: not read, its backup stays.
  const std::string linked = new_id();
  write_text(root / "ailleurs" / "backup.json", R"({"complete":false})");
  fs::create_directories(backups / linked);
  fs::create_symlink(root / "ailleurs" / "backup.json", backups / linked / "backup.json");

  // With 1 as the number to keep, the newest finished backup is left out of the list, which holds
  // only what may be deleted.
  auto listed = scan_update_backups(backups, 1);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 4u);
  // The unfinished backups come first. They are compared as a set, so their order between
  // themselves is left open.
  EXPECT_EQ(std::set<fs::path>(listed->begin(), listed->begin() + 2),
            (std::set<fs::path>{backups / unfinished, backups / incomplete}));
  EXPECT_EQ((*listed)[2], backups / older);  // 08:00 UTC, older than 08:30 UTC
  // The finished ones follow from newest to oldest. "hier" is not a date, so this one is placed by
  // its manifest's time in 2020, behind the one from 2026.
  EXPECT_EQ((*listed)[3], backups / undated);

  json report = call("storage_usage");
  EXPECT_EQ(report["backups"], 4);
  json after = call("storage_clean");
  EXPECT_EQ(after["backups"], 0);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(backups)) left.insert(e.path().filename().string());
  EXPECT_TRUE(left.contains(newer));
  EXPECT_TRUE(left.contains(bad_json));
  EXPECT_TRUE(left.contains("not-a-uuid"));
  EXPECT_TRUE(left.contains(linked));
  // The fifth entry is the plain file with a UUID name, whose id was not kept in a variable.
  EXPECT_EQ(left.size(), 5u);
  EXPECT_TRUE(fs::exists(root / "ailleurs" / "backup.json"));
}

TEST(UpdateBackupScan, MissingFolderOrAFileInItsPlaceGivesNothing) {
  const fs::path root = fs::temp_directory_path() / ("qv-scan-" + new_id());
  fs::create_directories(root);
  // value() throws on an error, so this checks that a missing folder is a success with an empty
  // list and not a failure.
  EXPECT_EQ(scan_update_backups(root / "backups", 1).value().size(), 0u);
  write_file(root / "backups", 4);
  EXPECT_EQ(scan_update_backups(root / "backups", 1).value().size(), 0u);
  fs::remove_all(root);
}

TEST(Rfc3339, ReadsOffsetsFractionsAndRefusesOtherTexts) {
  auto t = parse_rfc3339("2026-01-01T10:00:00.5+02:00");
  ASSERT_TRUE(t);
  // 10:00 at +02:00 is 08:00 UTC. The half second does not change seconds; it is found in nanos as
  // 500,000,000.
  EXPECT_EQ(t->seconds, parse_rfc3339("2026-01-01T08:00:00Z")->seconds);
  EXPECT_EQ(t->nanos, 500'000'000);
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z")->seconds, 0);
  // In order: a day that does not exist, no offset, no time, a plain word, hour 24, a point
  // without digits, and an offset without its colon.
  for (const char* bad : {"2026-02-30T00:00:00Z", "2026-01-01T00:00:00", "2026-01-01", "hier", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00+0200"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

// Without a session neither command answers; any signed-in session, the reader's included, may measure and clean.
TEST_F(StorageTest, SignedOutUsersCannotCleanAndReadersMay) {
  {
    // The block gives the store's lock back before the commands are called.
    auto store = state.store.lock();
    (*store)->session.reset();
  }
  for (const char* command : {"storage_usage", "storage_clean"}) {
    EXPECT_EQ(call_error(command),
              R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})")
        << command;
  }
  // The refused cleaning has not even created the folder of its lock file: the session is checked
  // before anything is touched.
  EXPECT_FALSE(fs::exists(data / "updates"));
  sign_in(Role::Reader);
  EXPECT_EQ(call("storage_usage").at("items").size(), 7u);
  // The folder is empty, so a permitted cleaning frees 0 bytes, yet it still takes the lock, as
  // the file checked below shows.
  EXPECT_EQ(call("storage_clean").at("freed"), 0);
  EXPECT_TRUE(fs::exists(data / "updates" / "installation.lock"));
}

TEST_F(StorageTest, UnresolvedDataDirectoryIsAStorageError) {
  // The session stays open, so the error can only come from the empty path.
  app.data_dir.clear();
  EXPECT_EQ(call_error("storage_clean"),
            R"({"code":"Storage","message":"Dossier de l’application indisponible."})");
}

// A child process that holds the installation lock with flock(1) until its standard input closes.
struct LockHolder {
  pid_t pid = -1;
  int to_child = -1;
  FILE* from_child = nullptr;

  explicit LockHolder(const fs::path& lock_file) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the write end of its own input. With that copy open, cat would never
    // see the end of its input and release() would wait forever.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string file = lock_file.string();
    // With -n, flock gives up at once if the lock is taken. The shell starts only once the lock is
    // held, so "held" is printed after that moment, and cat then keeps it until its input closes.
    const char* argv[] = {"flock", "-n", file.c_str(), "sh", "-c", "echo held; cat >/dev/null", nullptr};
    EXPECT_EQ(posix_spawnp(&pid, "flock", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The test keeps only its own two ends. With its copy of out[1] closed, a flock that fails
    // gives fgets an end of file instead of blocking it.
    to_child = in[1];
    from_child = ::fdopen(out[0], "r");
    char line[16] = {};
    // Waits for the child's line, so the constructor returns only once the lock is really held.
    EXPECT_NE(std::fgets(line, sizeof line, from_child), nullptr);
    EXPECT_STREQ(line, "held\n");
  }
  ~LockHolder() { release(); }
  // May be called twice, by the test and then by the destructor: pid at -1 marks the work as done.
  // Closing the pipe ends cat, and waiting for the child makes sure the lock is free before this
  // returns.
  void release() {
    if (pid < 0) return;
    ::close(to_child);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(from_child);
    pid = -1;
  }
};

TEST_F(StorageTest, CleaningIsRefusedWhileAnotherProcessHoldsTheInstallationLock) {
  const fs::path backups = data / "updates" / "backups";
  const std::string unfinished = new_id();
  // Written before the holder starts, because it also creates the updates folder in which flock
  // needs to make its file.
  write_file(backups / unfinished / "data", 10);
  LockHolder holder(data / "updates" / "installation.lock");
  EXPECT_EQ(call_error("storage_clean"),
            R"({"code":"Validation","message":"Une mise à jour est en cours : réessayez une fois terminée."})");
  // The refusal comes before any deletion, so the unfinished backup is still whole.
  EXPECT_TRUE(fs::exists(backups / unfinished / "data"));
  EXPECT_EQ(call("storage_usage")["backups"], 1);  // measuring takes no lock
  holder.release();
  json after = call("storage_clean");
  EXPECT_EQ(after["freed"], 10);
  EXPECT_FALSE(fs::exists(backups / unfinished));
}

TEST(ExclusiveFileLock, SecondHolderInTheSameProcessIsRefusedUntilTheFirstCloses) {
  const fs::path dir = fs::temp_directory_path() / ("qv-lock-" + new_id());
  fs::create_directories(dir);
  {
    auto first = platform::ExclusiveFileLock::try_acquire(dir / "installation.lock");
    ASSERT_TRUE(first);
    // The same process opening the file again is refused like another program, so two cleanings in
    // one process exclude each other too.
    auto second = platform::ExclusiveFileLock::try_acquire(dir / "installation.lock");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), platform::ExclusiveFileLock::Failure::Held);
  }
  // The block above has closed the first lock, and the file it left behind does not prevent a new
  // one.
  EXPECT_TRUE(platform::ExclusiveFileLock::try_acquire(dir / "installation.lock"));
  // A missing folder is not created and gives Open, which lets a caller tell it from a lock that
  // is held.
  EXPECT_EQ(platform::ExclusiveFileLock::try_acquire(dir / "missing" / "installation.lock").error(),
            platform::ExclusiveFileLock::Failure::Open);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace unit_commands_storage_storage_usage
}  // namespace qv::commands::storage
