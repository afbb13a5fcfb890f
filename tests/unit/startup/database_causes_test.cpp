// The database's failures as the user meets them through the program (ipc front, local mode): at the start
// and on a save, a failure whose cause a retry cannot mend says its cause (a full disk, a read-only folder, a
// damaged or unreadable file, a file that is not ours), and the file stays as it was; the transient ones keep
// the retry sentence.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/ipc_session.hpp"
#include "support/program_child.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritable_folder.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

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
// The failing disk's refusal of a write in `folder`.
std::string disk_refusal(const fs::path& folder) {
  return "Disque défaillant, enregistrement refusé : le disque du dossier « " + folder.string() +
         " » ne confirme plus ses écritures, et rien n’a été écrit. Les enregistrements déjà faits sont conservés et "
         "restent consultables (seul un enregistrement signalé « non sécurisé » pourrait encore être annulé par une "
         "coupure de courant). Laissez l’appareil allumé et branché, copiez vos données sur un autre support, puis "
         "faites vérifier ce disque ; l’enregistrement redevient possible dès que le disque confirme à nouveau ses "
         "écritures.";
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
  // The variables that make the flushes of `folder` fail (EIO) as `plan` says ("folder:1:on", …) while `flag`
  // exists.
  static std::vector<std::string> failing_flushes(const fs::path& folder, const std::string& plan, const fs::path& flag) {
    return {"LD_PRELOAD=" + io_faults_library().string(), "QV_TEST_FSYNC=" + plan, "QV_TEST_FSYNC_PATH=" + folder.string(),
            "QV_TEST_FSYNC_FLAG=" + flag.string(), "ASAN_OPTIONS=verify_asan_link_order=0"};
  }
  static std::string shell_words(const std::vector<std::string>& variables) {
    std::string out;
    for (const auto& v : variables) out += v.substr(0, v.find('=') + 1) + "'" + v.substr(v.find('=') + 1) + "' ";
    return out;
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

TEST_F(DatabaseCauses, ADatabaseOfANewerVersionIsNamedAtTheStartAndKept) {
  first_start();
  qv::test::sql_rows(db(), "INSERT INTO schema_migrations(version,applied_at) VALUES (9999,'2030-01-01T00:00:00Z')");
  const std::string before = bytes_of(db());
  auto r = run({kLogin});
  EXPECT_NE(r.status, 0);
  EXPECT_PRED2(shows, r.err, start_failure("Cette base nécessite une version plus récente de Quentrovia Studio."));
  EXPECT_EQ(bytes_of(db()), before);
}

// A migration that cannot be applied to a file an earlier build wrote (here the earlier file of schema 60 with a
// table in the way of migration 63): the start says so and names the backup, and the file is kept as it was.
TEST_F(DatabaseCauses, AMigrationThatFailsIsNamedAtTheStartWithItsBackupAndTheFileKept) {
  fs::create_directories(data());
  fs::copy_file(fs::path(QV_FIXTURES_DIR) / "earlier_builds" / "v60-e91f4a7a" / "local" / "quentrovia.sqlite", db());
  qv::test::sql_rows(db(), "CREATE TABLE cahier_vt_acts_received (id TEXT)");
  const std::string before = bytes_of(db());
  auto r = run({kLogin});
  EXPECT_NE(r.status, 0);
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(data() / "migration-backups")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].filename().string().starts_with("before-v60-"));
  EXPECT_PRED2(shows, r.err,
               start_failure("Mise à jour des données impossible : la base n’a pas pu être convertie pour cette "
                             "version de Quentrovia Studio. Elle est conservée telle qu’elle était, et une sauvegarde "
                             "en a été faite avant la tentative : « " + backups[0].string() + " ». Réinstallez la "
                             "version précédente de Quentrovia Studio, puis transmettez le journal de l’application "
                             "à l’assistance."));
  EXPECT_EQ(bytes_of(db()), before);
  EXPECT_NE(log_text().find("Migration 63 failed: table cahier_vt_acts_received already exists"), std::string::npos)
      << log_text();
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

TEST_F(DatabaseCauses, ADataFolderItsOwnerMadeReadOnlyStaysSo) {
  first_start();
  const std::string before = bytes_of(db());
  fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  auto r = run({kLogin});
  const auto mode = fs::status(data()).permissions();
  fs::permissions(data(), fs::perms::owner_all);
  // The others' rights go; the owner's are not given back.
  EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    // Root writes in it all the same; anyone else is told the folder is read-only.
    EXPECT_NE(r.status, 0);
    EXPECT_PRED2(shows, r.err, start_failure(read_only(data())));
    EXPECT_EQ(bytes_of(db()), before);
  }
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
  qv::test::SmallDisk disk(home.path() / "data", 160 * 1024);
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

// What a backup cut at each of its steps leaves, the library's in a destination folder and the copy taken before
// a migration in the data folder: the next start removes it, notes included, and the one after finds nothing to
// do. Complete backups stay.
TEST_F(DatabaseCauses, TheStartRemovesWhatACutBackupLeftAtEachStep) {
  first_start();
  const fs::path exports = home.path() / "exports";
  const std::string id = "0c4f8a52-9e1d-4b7a-8f3e-2d6c5b1a9e70";
  const fs::path building = exports / (".quentrovia-backup-" + id + ".partial");
  const fs::path complete = exports / "quentrovia-backup-5b2e1d4c-7a8f-4e3b-9c1d-0f6a2b8e4d17";
  const fs::path notes = data() / "reference-backups-pending";
  const fs::path migration = data() / "migration-backups";
  const std::string copy = "before-v52-7d3e9b1a-4c2f-4e8d-a6b5-1f0e9c8d7a64.sqlite";
  const auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  };
  struct Step {
    const char* what;
    std::function<void()> leave;
  };
  const std::vector<Step> steps = {
      {"the library backup's note written", [&] {}},
      {"its folder made", [&] { fs::create_directories(building); }},
      {"its database being copied",
       [&] {
         write(building / "quentrovia.sqlite", std::string(4096, 'd'));
         write(building / "quentrovia.sqlite-journal", std::string(512, 'j'));
       }},
      {"its objects being copied",
       [&] {
         write(building / "quentrovia.sqlite", std::string(4096, 'd'));
         write(building / "reference-objects" / (std::string(64, 'a') + ".pdf"), "%PDF-1.4");
         write(building / "reference-objects" / "1f0e9c8d-7a64-4e8d-a6b5-7d3e9b1a4c2f.tmp", "%PDF");
       }},
      {"its manifest being written",
       [&] {
         write(building / "quentrovia.sqlite", std::string(4096, 'd'));
         fs::create_directories(building / "reference-objects");
         write(building / ".tmpQ7rX2a", R"({"format":"quentrovia-)");
       }},
      {"its manifest written, the folder not yet renamed",
       [&] {
         write(building / "quentrovia.sqlite", std::string(4096, 'd'));
         fs::create_directories(building / "reference-objects");
         write(building / "manifest.json", R"({"format":"quentrovia-backup"})");
       }},
      {"the migration copy being written", [&] { write(migration / (copy + ".partial"), std::string(8192, 'm')); }},
      {"the migration copy and its journal",
       [&] {
         write(migration / (copy + ".partial"), std::string(8192, 'm'));
         write(migration / (copy + ".partial-journal"), std::string(4096, 'j'));
       }},
  };
  write(complete / "manifest.json", R"({"format":"quentrovia-backup"})");
  fs::create_directories(migration);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    write(notes / id, building.string());
    step.leave();
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      auto r = run({kLogin});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(fs::exists(building));
      EXPECT_TRUE(fs::is_empty(notes));
      for (const auto& e : fs::directory_iterator(migration))
        EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
      EXPECT_TRUE(fs::exists(complete / "manifest.json"));
    }
  }
}

// ---- a save

TEST_F(DatabaseCauses, ASaveOnAFullDiskSaysSoKeepsWhatWasSavedAndGoesOnOnceThereIsSpace) {
  qv::test::SmallDisk disk(home.path() / "data", 8 * 1024 * 1024);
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

// A file of our own (a company logo) written on a full disk says so, as a database save does, in local mode too,
// where nothing is encrypted and nothing is to recover.
TEST_F(DatabaseCauses, ALogoImportOnAFullDiskSaysSo) {
  qv::test::SmallDisk disk(home.path() / "data", 8 * 1024 * 1024);
  if (!disk.made) GTEST_SKIP() << "no right to mount a small disk here";
  first_start();
  const fs::path logo = fs::path(QV_FIXTURES_DIR) / "ui" / "logo-signalisation.png";
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  const json imported = json::parse(ask(ipc, req("import_company_logo", {{"path", logo.string()}})));
  ASSERT_TRUE(imported.contains("ok")) << imported.dump();
  // The logos' folder stays; its file goes, so that the next import writes it again.
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(data()))
    if (e.path().filename() == imported["ok"].get<std::string>() + ".png") written.push_back(e.path());
  ASSERT_EQ(written.size(), 1u);
  fs::remove(written[0]);
  const fs::path filler = disk.fill();
  EXPECT_EQ(ask(ipc, req("import_company_logo", {{"path", logo.string()}})), error_reply(kDiskFull));
  fs::remove(filler);
  EXPECT_EQ(json::parse(ask(ipc, req("import_company_logo", {{"path", logo.string()}}))), imported);
}

// A logo whose folder's flush fails after its rename: the file is in place, and the answer is the disk's error (the
// encrypted storage has nothing to do with it). While the folder cannot be flushed, the logo found there is not
// answered saved either; once it can, the same import answers the logo.
TEST_F(DatabaseCauses, ALogoWhoseFolderFlushFailsIsAnsweredWithTheDisksErrorUntilTheFolderIsFlushed) {
  const fs::path logo = fs::path(QV_FIXTURES_DIR) / "ui" / "logo-signalisation.png";
  const std::string hash = qv::sha256_hex(bytes_of(logo));
  const fs::path logos = data() / "company-logos";
  const json import = req("import_company_logo", {{"path", logo.string()}});
  const std::string saved = json{{"ok", hash}}.dump();
  struct Case {
    const char* plan;
    bool fails_again;  // the second import's flush fails too
  };
  for (const Case& c : {Case{"folder:1:once", false}, Case{"folder:1:on", true}}) {
    SCOPED_TRACE(c.plan);
    fs::remove_all(home.path() / "data");
    first_start();
    const fs::path flag = home.path() / "flushes-fail";
    fs::remove(flag);
    qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"},
                        {"LD_PRELOAD=" + io_faults_library().string(), std::string("QV_TEST_FSYNC=") + c.plan,
                         "QV_TEST_FSYNC_PATH=" + logos.string(), "QV_TEST_FSYNC_FLAG=" + flag.string(),
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
    std::ofstream(flag).close();
    const std::string disk_error = error_reply(unreadable(logos / (hash + ".png")));
    EXPECT_EQ(ask(ipc, import), disk_error);
    EXPECT_EQ(qv::sha256_hex(bytes_of(logos / (hash + ".png"))), hash);
    EXPECT_EQ(ask(ipc, import), c.fails_again ? disk_error : saved);
    fs::remove(flag);
    EXPECT_EQ(ask(ipc, import), saved);
  }
}

// The first logo, whose folder the import makes, into a data folder that cannot be written: the logo's text, then
// the cause.
TEST_F(DatabaseCauses, TheFirstLogoIntoAReadOnlyDataFolderSaysSo) {
  first_start();
  const fs::path logo = fs::path(QV_FIXTURES_DIR) / "ui" / "logo-signalisation.png";
  const json import = req("import_company_logo", {{"path", logo.string()}});
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  {
    qv::test::UnwritableFolder read_only_folder(data());
    if (!read_only_folder.made) GTEST_SKIP() << "this file system cannot refuse writes to root";
    EXPECT_EQ(ask(ipc, import), qv::test::error_line("Validation", "Impossible de conserver le logo. " + read_only(data())));
  }
  EXPECT_FALSE(fs::exists(data() / "company-logos"));
  EXPECT_TRUE(json::parse(ask(ipc, import)).contains("ok"));
}

// The update journal written on a full disk: its text, then the cause; the journal on the disk is the one before.
TEST_F(DatabaseCauses, TheUpdateJournalOnAFullDiskSaysSo) {
  qv::test::SmallDisk disk(home.path() / "data", 8 * 1024 * 1024);
  if (!disk.made) GTEST_SKIP() << "no right to mount a small disk here";
  first_start();
  const fs::path journal = data() / "updates" / "state.json";
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  const std::string before = bytes_of(journal);
  const fs::path filler = disk.fill();
  EXPECT_EQ(ask(ipc, req("updates_defer")),
            qv::test::error_line("Validation", "Journal de mise à jour non enregistré. " + kDiskFull));
  EXPECT_EQ(bytes_of(journal), before);
  fs::remove(filler);
  EXPECT_TRUE(json::parse(ask(ipc, req("updates_defer"))).contains("ok"));
  EXPECT_NE(bytes_of(journal), before);
}

// Where a retry cannot help, the answer does not ask for one: a plan source or a project that is not there, and the
// synchronisations with a central platform on a workstation in local mode.
TEST_F(DatabaseCauses, NoRetryIsAskedForWhereItCannotHelp) {
  first_start();
  const std::string project_id = qv::test::sql_text(db(), "SELECT id FROM projects");
  const std::string unknown = "0d3c4b5a-0000-4000-8000-00000000dead";
  const std::string local_mode =
      "Synchronisation indisponible en mode local : ce poste n’est relié à aucun compte central. Les données restent "
      "enregistrées sur ce poste.";
  struct Case {
    json request;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {req("geo_index", {{"projectId", project_id}, {"id", unknown}}),
       qv::test::error_line("Validation", "Source inaccessible dans ce chantier.")},
      {req("fa_export_excel", {{"projectId", unknown}}), qv::test::error_line("Validation", "Sélectionnez un chantier existant.")},
      {req("business_sync_run"), qv::test::error_line("Session", local_mode)},
      {req("cloud_sync_companies"), qv::test::error_line("Session", local_mode)},
  };
  std::vector<json> requests = {kLogin};
  for (const auto& c : cases) requests.push_back(c.request);
  auto r = run(requests);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.replies.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r.replies[i + 1], cases[i].reply) << cases[i].request.dump();
}

// A PDF imported into the library on a full disk: the library's own text, and the cause after it.
TEST_F(DatabaseCauses, APdfImportOnAFullDiskSaysSoAfterTheLibrarysText) {
  qv::test::SmallDisk disk(home.path() / "data", 8 * 1024 * 1024);
  if (!disk.made) GTEST_SKIP() << "no right to mount a small disk here";
  first_start();
  const std::string admin = qv::test::sql_text(db(), "SELECT id FROM users WHERE username='admin'");
  qv::test::sql_rows(db(),
                     "INSERT INTO reference_documents(id,number,title,archived,created_by,created_at,updated_by,"
                     "updated_at) VALUES('d1','IN 1','Notice',0,'" + admin + "','t','" + admin + "','t');"
                     "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,"
                     "updated_by,updated_at) VALUES('e1','d1','v1','{}','" + admin + "','t','" + admin + "','t')");
  const fs::path pdf = home.path() / "notice.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    out << qv::test::plain_pdf(2);
  }
  const auto attach = [&] {
    return req("attach_reference_pdf",
               {{"edition", "e1"},
                {"revision", std::stoll(qv::test::sql_text(db(), "SELECT revision FROM reference_editions WHERE id='e1'"))},
                {"path", pdf.string()},
                {"reuse", false}});
  };
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"});
  EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
  const fs::path filler = disk.fill();
  EXPECT_EQ(ask(ipc, attach()),
            error_reply("Impossible de lire ou conserver le fichier local. Vérifiez son accès. " + kDiskFull));
  EXPECT_EQ(qv::test::sql_text(db(), "SELECT count(*) FROM reference_files"), "0");
  fs::remove(filler);
  EXPECT_TRUE(json::parse(ask(ipc, attach())).contains("ok"));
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
  // The log names the errno of the journal's creation that the folder refused (root: the immutable folder's EPERM),
  // not that of SQLite's look for a journal afterwards (ENOENT).
  const std::string log = log_text();
  const std::string refused = ::geteuid() == 0 ? "errno 1: Operation not permitted)" : "errno 13: Permission denied)";
  EXPECT_NE(log.find("SQLite operation failed: "), std::string::npos) << log;
  EXPECT_NE(log.find(refused), std::string::npos) << log;
  EXPECT_EQ(log.find("errno 2: No such file or directory"), std::string::npos) << log;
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

// The warnings a save that reached the file despite the disk's error is told with: done, the disk having flushed its
// folder since; written but not yet secured, while the folder is still owed that flush.
const std::string kKeptWarning =
    R"({"event":"storage-warning","payload":{"message":"Enregistrement effectué, mais le disque a signalé une )"
    R"(erreur pendant l’écriture. Sauvegardez vos données dès que possible et faites vérifier ce disque.",)"
    R"("title":"Enregistrement effectué"}})";
const std::string kUnsecuredWarning =
    R"({"event":"storage-warning","payload":{"message":"Enregistrement écrit, mais pas encore sécurisé sur le )"
    R"(disque : le disque n’a pas confirmé l’écriture, et une coupure de courant pourrait encore l’annuler. )"
    R"(Laissez l’appareil allumé et branché, copiez vos données sur un autre support dès que possible, puis faites )"
    R"(vérifier ce disque.","title":"Enregistrement non sécurisé"}})";

// A request's answer and the storage warnings sent before it.
struct Told {
  json answer;
  std::vector<std::string> warnings;
};
Told tell(qv::test::Child& ipc, const json& request) {
  const std::string line = request.dump() + "\n";
  EXPECT_EQ(::write(ipc.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  Told told;
  std::string reply = ipc.line();
  for (; reply.starts_with("{\"event\""); reply = ipc.line())
    if (reply.find("\"storage-warning\"") != std::string::npos) told.warnings.push_back(reply);
  told.answer = json::parse(reply, nullptr, false);
  return told;
}

// Flushes that fail while saves are made, on the database's files (its journal first) or on its folder (the flush
// that makes the journal's removal durable, which is the commit itself), once or from the Nth on: every save
// answered done is there after a restart; one whose folder flush failed is told done, with the warning that the
// disk reported an error, only once the folder is flushed again, and written but not yet secured while it is not,
// and then every later save is refused, the disk named, until the folder is flushed again; every save answered
// refused is not there. Once the disk flushes again, the next save goes through the file opened anew, and is told
// done.
TEST_F(DatabaseCauses, ASaveIsAnsweredAsTheFileKeptItWhenFlushesFail) {
  struct Case {
    const char* plan;
    // Every save told done with the warning, told unsecured, or refused; none of these when the plan hits some.
    enum { AllKept, FirstUnsecured, AllRefused, Some } expected;
  };
  const Case cases[] = {
      {"folder:1:once", Case::Some}, {"folder:2:once", Case::Some},     {"folder:3:once", Case::Some},
      // The first flush of a save is its journal's, the second its removal's.
      {"folder:1:on", Case::AllRefused}, {"folder:2:on", Case::FirstUnsecured}, {"folder:4:on", Case::Some},
      {"file:1:once", Case::Some},   {"file:2:once", Case::Some},       {"file:3:once", Case::Some},
      {"file:1:on", Case::AllRefused}, {"file:5:on", Case::Some},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    fs::remove_all(home.path() / "data");
    first_start();
    const fs::path flag = home.path() / "flushes-fail";
    fs::remove(flag);
    const bool folders = std::string_view(c.plan).starts_with("folder");
    qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"},
                        {"LD_PRELOAD=" + io_faults_library().string(), std::string("QV_TEST_FSYNC=") + c.plan,
                         "QV_TEST_FSYNC_PATH=" + (folders ? data() : db()).string(),
                         "QV_TEST_FSYNC_FLAG=" + flag.string(), "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
    std::ofstream(flag).close();
    std::vector<std::string> done, refused, kept, unsecured;
    for (int i = 1; i <= 6; ++i) {
      const std::string name = "Poste flush " + std::to_string(i);
      const Told told = tell(ipc, project(name));
      (told.answer.contains("ok") ? done : refused).push_back(name);
      for (const auto& w : told.warnings) {
        EXPECT_TRUE(w == kKeptWarning || w == kUnsecuredWarning) << w;
        EXPECT_TRUE(told.answer.contains("ok")) << told.answer.dump();
      }
      if (told.warnings.size() == 1 && told.warnings[0] == kKeptWarning) kept.push_back(name);
      if (told.warnings.size() == 1 && told.warnings[0] == kUnsecuredWarning) unsecured.push_back(name);
      EXPECT_LE(told.warnings.size(), 1u);
      // Once a save is told unsecured, every save after it is refused, until a flush of the folder succeeds.
      if (c.expected == Case::FirstUnsecured && i > 1) {
        EXPECT_EQ(unsecured.size(), 1u);
        EXPECT_EQ(refused.size(), static_cast<std::size_t>(i - 1));
      }
      if (!told.answer.contains("ok")) {
        EXPECT_EQ(told.answer["error"]["code"], "Storage") << told.answer.dump();
        // Refused because a flush of the folder failed, its journal's or an earlier commit's.
        if (folders) {
          const std::string message = told.answer["error"]["message"];
          EXPECT_EQ(message, disk_refusal(data()));
        }
      }
    }
    // The disk flushes again: the next save is made on the file opened anew, and is told done.
    fs::remove(flag);
    const Told after = tell(ipc, project("Poste après"));
    EXPECT_TRUE(after.answer.contains("ok")) << after.answer.dump();
    EXPECT_TRUE(after.warnings.empty()) << after.warnings.front();
    ::close(ipc.in);
    ipc.in = -1;
    EXPECT_EQ(ipc.wait_exit(std::chrono::seconds(20)), 0);
    // Every failed commit had the connection opened anew before the next save; a save refused before it wrote
    // (its folder not flushed) leaves the connection as it was.
    const bool failed_commits = !kept.empty() || !unsecured.empty() || (!folders && !refused.empty());
    EXPECT_EQ(log_text().find("Database connection opened again after a failed commit") != std::string::npos,
              failed_commits);
    // A save told unsecured or refused for its folder is in the log with the flush that failed; the flush that
    // succeeded after a failed one too.
    const bool folder_failed = !unsecured.empty() || (folders && !refused.empty());
    EXPECT_EQ(log_text().find("not flushed (errno 5") != std::string::npos, folder_failed);
    EXPECT_EQ(log_text().find("flushed again: the saves made there are on the disk") != std::string::npos,
              !kept.empty() || folder_failed);

    auto r = run({kLogin, req("list_projects")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string listed = r.replies.at(1);
    for (const auto& name : done) EXPECT_NE(listed.find("\"" + name + "\""), std::string::npos) << name << " answered done";
    for (const auto& name : refused) EXPECT_EQ(listed.find("\"" + name + "\""), std::string::npos) << name << " answered refused";
    EXPECT_NE(listed.find("\"Poste après\""), std::string::npos);
    EXPECT_EQ(qv::test::sql_text(db(), "PRAGMA integrity_check"), "ok");
    if (c.expected == Case::FirstUnsecured) {
      EXPECT_EQ(done.size(), 1u);
      EXPECT_EQ(unsecured.size(), 1u);
    }
    if (c.expected == Case::AllRefused) {
      EXPECT_EQ(refused.size(), 6u);
    }
    if (!folders) {
      EXPECT_TRUE(kept.empty() && unsecured.empty());
    }
  }
}

// The flush of the folder failed once, and the flush made again before the answer succeeded: the save is on the
// disk, told done with the warning, not unsecured. A failed flush of its journal's creation refuses it, nothing
// written.
TEST_F(DatabaseCauses, ASaveWhoseFolderFlushFailsOnceIsToldDoneOnceTheFolderIsFlushedAgain) {
  first_start();
  const fs::path flag = home.path() / "flushes-fail";
  bool seen = false;
  // Which of a commit's folder flushes is the removal's depends on what the save writes first: the plans that hit
  // it are told done with the warning, never unsecured.
  for (const char* plan : {"folder:1:once", "folder:2:once", "folder:3:once"}) {
    SCOPED_TRACE(plan);
    fs::remove(flag);
    qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"},
                        {"LD_PRELOAD=" + io_faults_library().string(), std::string("QV_TEST_FSYNC=") + plan,
                         "QV_TEST_FSYNC_PATH=" + data().string(), "QV_TEST_FSYNC_FLAG=" + flag.string(),
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
    std::ofstream(flag).close();
    const Told told = tell(ipc, project(std::string("Poste ") + plan));
    if (told.answer.contains("ok")) {
      for (const auto& w : told.warnings) EXPECT_EQ(w, kKeptWarning);
      seen = seen || !told.warnings.empty();
    } else {
      EXPECT_TRUE(told.warnings.empty());
      EXPECT_EQ(told.answer["error"].value("message", "").rfind("Disque défaillant, enregistrement refusé : ", 0), 0u)
          << told.answer.dump();
      // Refused with nothing written: the next save goes through.
      EXPECT_TRUE(tell(ipc, project(std::string("Poste encore ") + plan)).answer.contains("ok"));
    }
  }
  EXPECT_TRUE(seen) << "no plan hit the flush of the journal's removal";
}

// A commit whose release of the write lock fails comes after its journal is gone and its folder flushed: the save
// is on the disk, told done with the warning. Answered refused, the retry the user is asked for would save it twice.
TEST_F(DatabaseCauses, ASaveWhoseLockReleaseFailsIsToldDoneAndARetrySavesNothingTwice) {
  first_start();
  const fs::path flag = home.path() / "unlock-fails";
  {
    qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"},
                        {"LD_PRELOAD=" + io_faults_library().string(), "QV_TEST_UNLOCK=once",
                         "QV_TEST_UNLOCK_FILE=" + fs::canonical(db()).string(), "QV_TEST_UNLOCK_FLAG=" + flag.string(),
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
    std::ofstream(flag).close();
    Told told = tell(ipc, project("Poste verrou"));
    EXPECT_TRUE(told.answer.contains("ok")) << told.answer.dump();
    EXPECT_EQ(told.warnings, std::vector<std::string>{kKeptWarning});
    // What the user does with a refusal that tells to retry.
    if (!told.answer.contains("ok")) told = tell(ipc, project("Poste verrou"));
    fs::remove(flag);
    const Told next = tell(ipc, project("Poste suivant"));
    EXPECT_TRUE(next.answer.contains("ok")) << next.answer.dump();
    EXPECT_TRUE(next.warnings.empty());
    ::close(ipc.in);
    ipc.in = -1;
    EXPECT_EQ(ipc.wait_exit(std::chrono::seconds(20)), 0);
  }
  EXPECT_NE(log_text().find("SQLite commit kept despite SystemIoFailure (extended code 2058"), std::string::npos)
      << log_text();
  EXPECT_EQ(qv::test::sql_text(db(), "SELECT count(*) FROM projects WHERE name='Poste verrou'"), "1");
  EXPECT_EQ(qv::test::sql_text(db(), "SELECT count(*) FROM projects WHERE name='Poste suivant'"), "1");
  EXPECT_EQ(qv::test::sql_text(db(), "PRAGMA integrity_check"), "ok");
}

// An exceeded quota is a full disk, as the disk being full is, wherever the program writes: the database's files
// on a save, a file of its own (a company logo), the database created at the first start. Nothing is saved, and
// once the disk takes writes again the same request goes through.
TEST_F(DatabaseCauses, AnExceededQuotaIsNamedAsAFullDisk) {
  for (const int code : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(::strerrorname_np(code));
    fs::remove_all(home.path() / "data");
    const fs::path flag = home.path() / "writes-fail";
    const auto refusing = [&](const fs::path& where) {
      return std::vector<std::string>{"LD_PRELOAD=" + io_faults_library().string(),
                                      "QV_TEST_WRITE_ERRNO=" + std::to_string(code),
                                      "QV_TEST_WRITE_PATH=" + where.string(), "QV_TEST_WRITE_FLAG=" + flag.string(),
                                      "ASAN_OPTIONS=verify_asan_link_order=0"};
    };
    {
      // The first start.
      std::ofstream(flag).close();
      std::string env;
      for (const auto& v : refusing(db())) env += "'" + v + "' ";
      auto r = run({kAdmin}, env);
      EXPECT_NE(r.status, 0);
      EXPECT_PRED2(shows, r.err, start_failure(kDiskFull));
      fs::remove(flag);
    }
    fs::remove_all(home.path() / "data");
    first_start();
    {
      // A save.
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"}, refusing(fs::canonical(db())));
      EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
      std::ofstream(flag).close();
      EXPECT_EQ(ask(ipc, project("Poste quota")), error_reply(kDiskFull));
      fs::remove(flag);
      EXPECT_TRUE(json::parse(ask(ipc, project("Poste quota"))).contains("ok"));
    }
    EXPECT_EQ(qv::test::sql_text(db(), "SELECT count(*) FROM projects WHERE name='Poste quota'"), "1");
    {
      // A logo.
      const fs::path logo = fs::path(QV_FIXTURES_DIR) / "ui" / "logo-signalisation.png";
      fs::create_directories(data() / "company-logos");
      qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"}, refusing(fs::canonical(data() / "company-logos")));
      EXPECT_TRUE(json::parse(ask(ipc, kLogin)).contains("ok"));
      std::ofstream(flag).close();
      EXPECT_EQ(ask(ipc, req("import_company_logo", {{"path", logo.string()}})), error_reply(kDiskFull));
      fs::remove(flag);
      EXPECT_TRUE(json::parse(ask(ipc, req("import_company_logo", {{"path", logo.string()}}))).contains("ok"));
    }
  }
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

// ---- a disk that takes no write: the technician reads

// The flushes of the data folder fail from the start on: the sign-in cannot write its row nor reset its counters,
// and opens the session all the same, to read, the page told why; every save is refused with the disk's words; the
// lock locks and says so. Once the disk takes writes again, the next save carries the rows kept meanwhile, each
// with its own time.
TEST_F(DatabaseCauses, OnADiskThatTakesNoWriteTheSessionOpensToReadAndItsTraceWaitsForTheDisk) {
  first_start();
  const fs::path flag = home.path() / "flushes-fail";
  std::ofstream(flag).close();
  qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"}, failing_flushes(data(), "folder:1:on", flag));
  const Told in = tell(ipc, kLogin);
  EXPECT_EQ(in.answer["ok"].value("username", ""), "admin") << in.answer.dump();
  ASSERT_EQ(in.warnings.size(), 1u);
  EXPECT_EQ(json::parse(in.warnings[0])["payload"],
            (json{{"message", disk_refusal(data())}, {"title", "Session ouverte en consultation seule"}}));
  EXPECT_NE(ask(ipc, req("list_projects")).find("\"Poste 1\""), std::string::npos);
  EXPECT_EQ(ask(ipc, project("Poste 2")), error_reply(disk_refusal(data())));
  EXPECT_EQ(json::parse(ask(ipc, req("lock_session"))), (json{{"ok", nullptr}}));
  EXPECT_EQ(json::parse(ask(ipc, req("current_user")))["error"].value("code", ""), "Session");
  const Told again = tell(ipc, kLogin);
  EXPECT_TRUE(again.answer.contains("ok")) << again.answer.dump();
  EXPECT_EQ(again.warnings.size(), 1u);
  EXPECT_NE(ask(ipc, req("list_projects")).find("\"Poste 1\""), std::string::npos);

  fs::remove(flag);
  EXPECT_TRUE(json::parse(ask(ipc, project("Poste 3"))).contains("ok"));
  ::close(ipc.in);
  ipc.in = -1;
  EXPECT_EQ(ipc.wait_exit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(qv::test::sql_rows(db(), "SELECT action FROM audit_events WHERE action IN('login','session_locked') "
                                     "ORDER BY created_at"),
            (std::vector<std::vector<std::string>>{{"login"}, {"session_locked"}, {"login"}}));
  // Written once each, before the save that carried them (in the order of insertion: the first start's rows are
  // dated by another process's clock).
  EXPECT_EQ(qv::test::sql_text(db(), "SELECT count(*) FROM audit_events WHERE rowid>(SELECT max(rowid) FROM "
                                     "audit_events WHERE action IN('login','session_locked'))"),
            "1");
  const auto r = run({kLogin, req("list_projects")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.replies.at(1).find("\"Poste 2\""), std::string::npos);
  EXPECT_NE(r.replies.at(1).find("\"Poste 3\""), std::string::npos);
}

// A start on such a disk: the upkeep its open would write (here the merge of duplicate plan sources, due again)
// waits for a later start, and the technician signs in to read.
TEST_F(DatabaseCauses, AStartOnADiskThatTakesNoWriteLeavesItsUpkeepForLaterAndLetsRead) {
  first_start();
  qv::test::sql_rows(db(), "DELETE FROM local_maintenance WHERE name='geo-source-duplicates-1'");
  const fs::path flag = home.path() / "flushes-fail";
  std::ofstream(flag).close();
  auto r = run({kLogin, req("list_projects"), project("Poste 2")},
               shell_words(failing_flushes(data(), "folder:1:on", flag)));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.replies.size(), 3u);
  EXPECT_TRUE(json::parse(r.replies[0]).contains("ok")) << r.replies[0];
  EXPECT_NE(r.replies[1].find("\"Poste 1\""), std::string::npos) << r.replies[1];
  EXPECT_EQ(r.replies[2], error_reply(disk_refusal(data())));
  const std::string marked = "SELECT count(*) FROM local_maintenance WHERE name='geo-source-duplicates-1'";
  EXPECT_EQ(qv::test::sql_text(db(), marked), "0");
  fs::remove(flag);
  r = run({kLogin});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qv::test::sql_text(db(), marked), "1");
}

// A migrating start whose folder flush fails: the data folder's once the backups' folder is made, or the backups'
// folder's once the backup's partial file, its copy's journal or its final name is made. The start names the disk
// as the migration's own refusal would, never as a service momentarily unavailable, and the file stays as it was.
TEST_F(DatabaseCauses, AMigratingStartWhoseFolderFlushFailsNamesTheDisk) {
  struct Case {
    fs::path folder;
    std::string plan;
  };
  const fs::path backups = data() / "migration-backups";
  const Case cases[] = {{data(), "folder:1:on"},    {data(), "folder:1:once"},   {backups, "folder:1:once"},
                        {backups, "folder:2:once"}, {backups, "folder:3:once"}, {backups, "folder:1:on"}};
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.filename().string() + " " + c.plan);
    fs::remove_all(home.path() / "data");
    fs::create_directories(data() / "logs");
    fs::copy_file(fs::path(QV_FIXTURES_DIR) / "earlier_builds" / "v60-e91f4a7a" / "local" / "quentrovia.sqlite", db());
    const std::string before = bytes_of(db());
    const fs::path flag = home.path() / "flushes-fail";
    std::ofstream(flag).close();
    auto r = run({kLogin}, shell_words(failing_flushes(c.folder, c.plan, flag)));
    fs::remove(flag);
    if (r.status == 0) continue;  // the flush the plan fails is not one the start needed
    ++refused;
    EXPECT_PRED2(shows, r.err, start_failure(disk_refusal(c.folder)));
    EXPECT_EQ(bytes_of(db()), before);
  }
  EXPECT_GE(refused, 4);
}

}  // namespace
}  // namespace unit_startup_database_causes
