// The backup before an installation, on a fixture data directory: what is copied and skipped, the digests that
// `sha256sum` confirms, the space rule, the progress, the file bound, links, and the start-up pruning.

#include "updates/backup/backup.hpp"

#include <algorithm>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "fakes/update_host.hpp"
#include "platform/file_lock.hpp"
#include "support/file_times.hpp"
#include "support/schema_db.hpp"
#include "support/temp_dir.hpp"
#include "updates/startup.hpp"
#include "updates/updates.hpp"

namespace qv::updates {
namespace unit_updates_backup {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Backup : public ::testing::Test {
 protected:
  qv::test::TempDir dir{"backup"};
  fs::path data = dir.path() / "data";

  void SetUp() override {
    write(data / "quentrovia.sqlite-journal-like.txt", "a");
    write(data / "company-logos" / "logo.png", std::string(5000, 'p'));
    write(data / "cloud-profiles" / "p1" / "profile.db", "profil");
    write(data / "cloud-profiles" / "p1" / "migration-backups" / "old.db", "secret ancien");
    write(data / "cloud-profiles" / "p1" / "sub" / "migration-backups" / "kept.db", "gardé");
    write(data / "migration-backups" / "m.db", "ancien");
    write(data / "encryption-recovery-v1" / "k", "clé");
    write(data / "client.lock", "");
    write(data / "updates" / "state.json", "{}");
  }

  BackupInput input(std::uint64_t free) {
    BackupInput in;
    in.data_dir = data;
    in.binary_version = "1.0.3";
    in.emit = [this](std::uint64_t done, std::uint64_t total) { events.emplace_back(done, total); };
    in.free_space = [free](const fs::path&) { return free; };
    return in;
  }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
};

TEST_F(Backup, CopiesWhatBelongsToTheUserWithVerifiedDigests) {
  auto folder = backup_before_update(input(std::uint64_t{1} << 40));
  ASSERT_TRUE(folder) << folder.error().message();
  const json manifest = json::parse(fakes::read_text(*folder / "backup.json"));
  EXPECT_EQ(manifest.begin().key(), "automaticRestore");
  EXPECT_EQ(manifest["historicalBackups"], "retained-in-original-location-not-duplicated");
  EXPECT_EQ(manifest["keys"], "retained-in-os-vault");
  EXPECT_EQ(manifest["lockedProfiles"], "copied-without-migration");
  EXPECT_EQ(manifest["schemaVersion"], 1);
  EXPECT_EQ(manifest["complete"], true);
  EXPECT_TRUE(manifest["createdAt"].get<std::string>().ends_with("+00:00"));
  std::vector<std::string> paths;
  std::string sums;
  for (const auto& f : manifest["files"]) {
    paths.push_back(f["path"]);
    EXPECT_EQ(json(f).begin().key(), "bytes");
    sums += f["sha256"].get<std::string>() + "  " + f["path"].get<std::string>() + "\n";
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"cloud-profiles/p1/profile.db",
                                             "cloud-profiles/p1/sub/migration-backups/kept.db",
                                             "company-logos/logo.png", "quentrovia.sqlite-journal-like.txt"}));
  // `sha256sum -c` confirms every copy against the manifest, from the backup folder, where the copies lie at
  // their paths relative to the data directory, beside the manifest.
  write(dir.path() / "SHA256SUMS", sums);
  auto [ok, out] = fakes::run_command("cd '" + folder->string() + "' && sha256sum --quiet -c '" +
                                      (dir.path() / "SHA256SUMS").string() + "'");
  EXPECT_TRUE(ok) << out;
  std::size_t top = 0;
  for (const auto& e : fs::directory_iterator(*folder)) top += e.path().filename() == "data" ? 100 : 1;
  EXPECT_EQ(top, 4u);  // backup.json, cloud-profiles, company-logos, the journal-like file: no "data" folder
  // Progress: the first report at 0, whole percentages only, done never past the total, the last at the total.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().first, 0u);
  EXPECT_EQ(events.back().first, events.back().second);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].first, events[i].first);
  EXPECT_LE(events.size(), 102u);
}

TEST_F(Backup, TheSpaceRuleIsExact) {
  std::uint64_t total = 0;
  for (const auto& p : {"quentrovia.sqlite-journal-like.txt", "company-logos/logo.png", "cloud-profiles/p1/profile.db",
                        "cloud-profiles/p1/sub/migration-backups/kept.db", "client.lock"}) {
    total += fs::file_size(data / p);
  }
  const std::uint64_t package = 1000;
  const std::uint64_t required = total + 3 * package + kInstallationMargin;
  auto in = input(required - 1);
  in.package_size = package;
  auto refused = backup_before_update(in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kNoSpaceMessage);
  EXPECT_FALSE(fs::exists(data / "updates" / "backups"));
  in.free_space = [required](const fs::path&) { return required; };
  EXPECT_TRUE(backup_before_update(in));
}

TEST_F(Backup, LinksSpecialFilesAndTooManyFilesAreRefusedBeforeAnyCopy) {
  fs::create_symlink("/etc", data / "company-logos" / "lien");
  auto r = backup_before_update(input(std::uint64_t{1} << 40));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kBackupFailedMessage);
  EXPECT_FALSE(fs::exists(data / "updates" / "backups"));
  fs::remove(data / "company-logos" / "lien");
  // A link in a folder the backup leaves out does not matter.
  fs::create_symlink("/etc", data / "migration-backups" / "lien");
  EXPECT_TRUE(backup_before_update(input(std::uint64_t{1} << 40)));
}

TEST_F(Backup, OneHundredThousandFilesAreTheBound) {
  const fs::path many = data / "many";
  fs::create_directories(many);
  // With the five files above, 99,995 more make exactly 100,000 listed files (the journal is not listed).
  const std::size_t existing = 5;
  for (std::size_t i = 0; i < kMaxBackupFiles - existing; ++i) {
    std::ofstream(many / std::to_string(i));
  }
  // No room at all: a listing that passed its bound reaches the space rule; one file more never does.
  auto in = input(0);
  auto counted = backup_before_update(in);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().message(), kNoSpaceMessage);
  std::ofstream(many / "one-more");
  auto refused = backup_before_update(in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kBackupFailedMessage);
}

TEST_F(Backup, TheOpenDatabaseIsCopiedConsistentlyAndItsJournalsLeftOut) {
  auto conn = database::Connection::open(data / "quentrovia.sqlite");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES('gardé');"));
  auto in = input(std::uint64_t{1} << 40);
  in.connection = &*conn;
  auto folder = backup_before_update(in);
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_FALSE(fs::exists(*folder / "quentrovia.sqlite-wal"));
  EXPECT_FALSE(fs::exists(*folder / "client.lock"));
  auto copy = database::Connection::open(*folder / "quentrovia.sqlite");
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->query_row<std::string>("SELECT x FROM t"), "gardé");
}

TEST_F(Backup, AUsersOwnBackupJsonAtTheTopTakesTheManifestsPlaceAndTheBackupFails) {
  write(data / "backup.json", "le fichier d’un utilisateur");
  auto refused = backup_before_update(input(std::uint64_t{1} << 40));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kBackupFailedMessage);
  // The copy is left as it was written, the folder without a manifest of its own: an incomplete backup.
  ASSERT_EQ(std::distance(fs::directory_iterator(data / "updates" / "backups"), fs::directory_iterator()), 1);
  const fs::path folder = fs::directory_iterator(data / "updates" / "backups")->path();
  EXPECT_EQ(fakes::read_text(folder / "backup.json"), "le fichier d’un utilisateur");
  EXPECT_FALSE(read_update_backup(folder));
  // Deeper down, the same name is a copy like any other.
  fs::rename(data / "backup.json", data / "company-logos" / "backup.json");
  auto made = backup_before_update(input(std::uint64_t{1} << 40));
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(fakes::read_text(*made / "company-logos" / "backup.json"), "le fichier d’un utilisateur");
}

TEST_F(Backup, ARestoreReadsTheCopiesOfBothLayouts) {
  auto folder = backup_before_update(input(std::uint64_t{1} << 40));
  ASSERT_TRUE(folder) << folder.error().message();
  auto listed = [](const Result<std::vector<BackupCopy>>& read) {
    std::vector<std::string> out;
    if (!read) return std::vector<std::string>{"<" + read.error().message() + ">"};
    for (const auto& c : *read) out.push_back(c.relative.string() + "=" + fakes::read_text(c.copy));
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> expected = {
      "cloud-profiles/p1/profile.db=profil", "cloud-profiles/p1/sub/migration-backups/kept.db=gardé",
      "company-logos/logo.png=" + std::string(5000, 'p'), "quentrovia.sqlite-journal-like.txt=a"};
  EXPECT_EQ(listed(read_update_backup(*folder)), expected);

  // The layout of earlier versions: the same copies under "data/", the manifest beside that folder.
  const fs::path older = data / "updates" / "backups" / "0e000000-0000-4000-8000-000000000001";
  fs::create_directories(older / "data");
  for (const auto& name : {"cloud-profiles", "company-logos", "quentrovia.sqlite-journal-like.txt"})
    fs::rename(*folder / name, older / "data" / name);
  fs::rename(*folder / "backup.json", older / "backup.json");
  EXPECT_EQ(listed(read_update_backup(older)), expected);

  // A copy that differs from its manifest, in either layout, is never read as the user's data.
  write(older / "data" / "company-logos" / "logo.png", std::string(4999, 'p') + "q");
  EXPECT_EQ(listed(read_update_backup(older)), std::vector<std::string>{"<" + std::string(kBackupUnreadableMessage) + ">"});
  // Nor is a manifest that names a path outside the backup.
  write(older / "backup.json", R"({"complete":true,"files":[{"bytes":1,"path":"../x","sha256":"00"}]})");
  EXPECT_FALSE(read_update_backup(older));
}

TEST(BackupPruning, KeepsTheTwoNewestCompleteBackupsAndLogsIt) {
  qv::test::TempDir dir("prune");
  Service updates;
  updates.dir = dir.path() / "updates";
  **updates.state.lock() = fresh_journal("1.0.2");
  const fs::path backups = updates.dir / "backups";
  const char* ids[] = {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                       "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004"};
  for (int i = 0; i < 4; ++i) {
    write(backups / ids[i] / "backup.json",
          json{{"complete", true}, {"createdAt", "2026-01-0" + std::to_string(i + 1) + "T00:00:00+00:00"}}.dump());
  }
  database::testing::LogCapture log;
  ASSERT_TRUE(restore_update_state(updates, "1.0.3"));
  EXPECT_FALSE(fs::exists(backups / ids[0]));
  EXPECT_FALSE(fs::exists(backups / ids[1]));
  EXPECT_TRUE(fs::exists(backups / ids[2]));
  EXPECT_TRUE(fs::exists(backups / ids[3]));
  EXPECT_EQ(log.messages("quentrovia_studio_lib::updates", "pruned"),
            std::vector<std::string>{"info|Updater backups pruned: 2; keeping two complete backups"});

  // The next newer start meets the lock held by another process: nothing removed, the cleanup deferred.
  write(backups / "00000000-0000-4000-8000-000000000009" / "x", "inachevée");
  auto held = platform::ExclusiveFileLock::try_acquire(updates.dir / kLockFile);
  ASSERT_TRUE(held);
  ASSERT_TRUE(restore_update_state(updates, "1.0.4"));
  EXPECT_TRUE(fs::exists(backups / "00000000-0000-4000-8000-000000000009"));
  EXPECT_EQ(log.messages("quentrovia_studio_lib::updates", "deferred").size(), 1u);
}

TEST(UpdateStartup, EachStoredPhaseSettlesAsTheStartRequires) {
  struct Case {
    std::string recorded_version;
    std::string phase;
    std::optional<std::string> target;
    std::string phase_after;
    std::optional<std::string> message_after;
  };
  const Case cases[] = {
      {"1.0.3", "up_to_date", std::nullopt, "up_to_date", std::nullopt},
      {"1.0.3", "downloading", "1.0.4", "available", "Téléchargez à nouveau le paquet pour vérifier sa signature dans cette session."},
      {"1.0.3", "ready", std::nullopt, "idle", "Téléchargez à nouveau le paquet pour vérifier sa signature dans cette session."},
      {"1.0.3", "restarting", "1.0.4", "recoverable_error", "L’ancienne version a redémarré. L’installation n’est pas confirmée."},
      {"1.0.3", "phase inconnue", std::nullopt, "phase inconnue", std::nullopt},
      {"1.0.4", "idle", std::nullopt, "startup_validated", "Nouveau binaire démarré. Les profils verrouillés seront vérifiés à leur ouverture."},
  };
  for (const auto& c : cases) {
    qv::test::TempDir dir("startup");
    Service updates;
    updates.dir = dir.path();
    Journal j = fresh_journal(c.recorded_version);
    j.phase = c.phase;
    j.target_version = c.target;
    j.preferences.interval_minutes = 45;
    **updates.state.lock() = j;
    ASSERT_TRUE(restore_update_state(updates, "1.0.3")) << c.phase;
    const Journal after = **updates.state.lock();
    EXPECT_EQ(after.phase, c.phase_after) << c.phase;
    EXPECT_EQ(after.message, c.message_after) << c.phase;
    EXPECT_EQ(after.preferences.interval_minutes, 60u) << c.phase;
    EXPECT_EQ(fakes::read_text(dir.path() / "state.json"), serialize_journal(after)) << c.phase;
  }
}

// A start with nothing to record leaves the file as it is (same file, same time); a missing file, a change and
// a file in another form than the one written are each written, in the written form.
TEST(UpdateStartup, TheJournalIsWrittenOnlyWhenItsTextChanges) {
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // none: no file; "=": the journal's own text
    std::string recorded_version;
    bool rewritten;
  };
  Journal settled = fresh_journal("1.0.3");
  settled.installation_id = "00000000-0000-4000-8000-0000000000aa";
  json other_form = json::parse(serialize_journal(settled));
  other_form["unknownKey"] = true;
  const Case cases[] = {
      {"unchanged", "=", "1.0.3", false},
      {"missing", std::nullopt, "1.0.3", true},
      {"new version", "=", "1.0.2", true},
      {"other form", other_form.dump(2), "1.0.3", true},
  };
  for (const auto& c : cases) {
    qv::test::TempDir dir("settle");
    Service updates;
    updates.dir = dir.path();
    Journal j = settled;
    j.running_version = c.recorded_version;
    **updates.state.lock() = j;
    const fs::path file = dir.path() / "state.json";
    // The time the file reads as written at, a day ago: a rewrite moves it.
    std::optional<fs::file_time_type> old_time;
    if (c.on_disk) {
      write(file, *c.on_disk == "=" ? serialize_journal(j) : *c.on_disk);
      qv::test::set_modified_seconds_ago(file, 86'400);
      old_time = fs::last_write_time(file);
    }
    ASSERT_TRUE(restore_update_state(updates, "1.0.3")) << c.name;
    EXPECT_EQ(fakes::read_text(file), serialize_journal(**updates.state.lock())) << c.name;
    EXPECT_EQ(!old_time || fs::last_write_time(file) != *old_time, c.rewritten) << c.name;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << c.name << ": " << entry.path();
  }
}

TEST(UpdateStartup, AnUnusableJournalDisablesTheServiceSaysWhyOnceAndStaysAsItWas) {
  qv::test::TempDir dir("disabled");
  const fs::path file = dir.path() / "updates" / "state.json";
  write(file, R"({"schemaVersion":1,"phase":"idle","phase":"idle"})");
  const auto load = load_update_journal(dir.path(), "1.0.3");
  EXPECT_EQ(load.failure, "Journal de mise à jour invalide ; aucune donnée effacée");
  EXPECT_NE(load.detail.find("duplicate field `phase`"), std::string::npos) << load.detail;
  EXPECT_EQ(load.journal.phase, "recoverable_error");
  EXPECT_EQ(fakes::read_text(file), R"({"schemaVersion":1,"phase":"idle","phase":"idle"})");
}

}  // namespace
}  // namespace unit_updates_backup
}  // namespace qv::updates
