// What interrupted library backups leave, and what removes it: the next backup into the same destination
// removes the hidden folders of interrupted backups and the manifest-less backup folders that earlier
// versions left, and only those; the next start removes the hidden folders its notes name, wherever they are.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/references/library.hpp"
#include "database/schema/database.hpp"
#include "platform/file_lock.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_references_backup_leftovers {
namespace {

namespace fs = std::filesystem;
namespace refs = qv::commands::references;

const std::string kId1 = "0a1b2c3d-0000-4000-8000-000000000001";
const std::string kId2 = "0a1b2c3d-0000-4000-8000-000000000002";
const std::string kId3 = "0a1b2c3d-0000-4000-8000-000000000003";
const std::string kId4 = "0a1b2c3d-0000-4000-8000-000000000004";
const std::string kId5 = "0a1b2c3d-0000-4000-8000-000000000005";
const std::string kId6 = "0a1b2c3d-0000-4000-8000-000000000006";
const std::string kId7 = "0a1b2c3d-0000-4000-8000-000000000007";
const std::string kId8 = "0a1b2c3d-0000-4000-8000-000000000008";
const std::string kId9 = "0a1b2c3d-0000-4000-8000-000000000009";
const std::string kObject = std::string(64, 'a') + ".pdf";

void file(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A backup's folder as a cut may leave it: its database and journal, an object and its temporary copy.
void cut_short(const fs::path& folder) {
  file(folder / "quentrovia.sqlite");
  file(folder / "quentrovia.sqlite-journal");
  file(folder / "reference-objects" / kObject);
  file(folder / "reference-objects" / (kId6 + ".tmp"));
}

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

TEST(BackupLeftovers, TheNextBackupRemovesOnlyWhatInterruptedBackupsLeft) {
  qv::test::TempDir destination{"dest"}, elsewhere{"ailleurs"};
  const fs::path d = destination.path();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool removed;
  };
  std::optional<qv::platform::FolderLock> still_written;
  const std::vector<Case> cases = {
      // This version's hidden folder, even with its manifest written (cut before the rename).
      {".quentrovia-backup-" + kId1 + ".partial",
       [](const fs::path& f) {
         cut_short(f);
         file(f / "manifest.json");
       },
       true},
      // An earlier version's backup cut short: a backup's name, no manifest.
      {"quentrovia-backup-" + kId2, cut_short, true},
      {"quentrovia-backup-" + kId3, [](const fs::path& f) { file(f / "quentrovia.sqlite"); }, true},
      // Every digit and letter an identifier may hold, at its first and last places.
      {"quentrovia-backup-9f000000-0000-4000-8000-00000000009f", cut_short, true},
      // A complete backup, and folders that hold anything but a backup's files, stay.
      {"quentrovia-backup-" + kId4,
       [](const fs::path& f) {
         cut_short(f);
         file(f / "manifest.json");
       },
       false},
      {"quentrovia-backup-" + kId5,
       [](const fs::path& f) {
         cut_short(f);
         file(f / "notes.txt");
       },
       false},
      {"quentrovia-backup-" + kId6, [](const fs::path& f) { file(f / "reference-objects" / "plan.pdf"); }, false},
      // Names that are not ours stay.
      {"quentrovia-backup-sauvegarde", cut_short, false},
      {"quentrovia-backup-0A1B2C3D-0000-4000-8000-000000000001", cut_short, false},
      // One character off an identifier: at its first or last place, a hyphen moved, one too few or too many.
      {"quentrovia-backup-g" + kId1.substr(1), cut_short, false},
      {"quentrovia-backup-" + kId1.substr(0, 35) + "g", cut_short, false},
      {"quentrovia-backup-" + kId1.substr(0, 35) + ":", cut_short, false},
      {"quentrovia-backup-0a1b2c3-d0000-4000-8000-000000000001", cut_short, false},
      {"quentrovia-backup-0a1b2c3d-0000-40008-000-000000000001", cut_short, false},
      {"quentrovia-backup-" + kId1.substr(0, 35), cut_short, false},
      {"quentrovia-backup-" + kId1 + "0", cut_short, false},
      {".quentrovia-backup-" + kId2, cut_short, false},
      {"quentrovia-backup-" + kId1 + ".partial", cut_short, false},
      // A link is never followed, a file never taken for a folder.
      {".quentrovia-backup-" + kId3 + ".partial",
       [&](const fs::path& f) {
         cut_short(elsewhere.path() / "cible");
         fs::create_directory_symlink(elsewhere.path() / "cible", f);
       },
       false},
      {".quentrovia-backup-" + kId4 + ".partial", [](const fs::path& f) { file(f); }, false},
      // Inside a leftover too: a link among its files or its objects, or objects in another folder, keep it.
      {".quentrovia-backup-" + kId7 + ".partial",
       [&](const fs::path& f) {
         file(f / "quentrovia.sqlite");
         file(elsewhere.path() / "journal");
         fs::create_symlink(elsewhere.path() / "journal", f / "quentrovia.sqlite-journal");
       },
       false},
      {".quentrovia-backup-" + kId8 + ".partial",
       [&](const fs::path& f) {
         file(f / "quentrovia.sqlite");
         file(elsewhere.path() / "objet");
         fs::create_directories(f / "reference-objects");
         fs::create_symlink(elsewhere.path() / "objet", f / "reference-objects" / (kId6 + ".tmp"));
       },
       false},
      {".quentrovia-backup-" + kId9 + ".partial",
       [](const fs::path& f) {
         file(f / "quentrovia.sqlite");
         file(f / "autres" / (kId6 + ".tmp"));
       },
       false},
      // A backup still being written in another process holds its folder's lock.
      {".quentrovia-backup-" + kId5 + ".partial",
       [&](const fs::path& f) {
         cut_short(f);
         still_written.emplace(*qv::platform::FolderLock::try_acquire(f));
       },
       false},
  };
  for (const auto& c : cases) c.make(d / c.name);

  auto conn = qv::database::open_database(":memory:");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                                  "VALUES('u1','Alice','Martin','alice','x','admin','t')"));
  qv::ProcessState process;
  const qv::SessionUser admin{.id = "u1", .role = qv::Role::Admin};
  auto made = refs::write_reference_backup(*conn, d / "objets", admin, d, process);
  ASSERT_TRUE(made) << made.error().message();

  const auto left = names(d);
  for (const auto& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
  EXPECT_EQ(left.count(made->filename().string()), 1u);
  EXPECT_EQ(left.size(), 1 + std::count_if(cases.begin(), cases.end(), [](const Case& c) { return !c.removed; }));
  EXPECT_EQ(names(elsewhere.path() / "cible").size(), 3u);  // the link's target untouched
  EXPECT_TRUE(fs::exists(elsewhere.path() / "journal"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "objet"));
  // The new backup is complete, under its name only.
  EXPECT_TRUE(fs::exists(*made / "manifest.json"));
  EXPECT_EQ(names(*made), (std::set<std::string>{"manifest.json", "quentrovia.sqlite", "reference-objects"}));
}

TEST(BackupLeftovers, TheStartRemovesTheHiddenFoldersItsNotesName) {
  qv::test::TempDir data{"data"}, destination{"dest"};
  const fs::path notes = data.path() / refs::kPendingBackupsDir;
  const fs::path d = destination.path();
  const auto note = [&](const std::string& id, const fs::path& names) { file(notes / id, names.string()); };
  // Cut before the rename: the hidden folder and its note.
  cut_short(d / (".quentrovia-backup-" + kId1 + ".partial"));
  note(kId1, d / (".quentrovia-backup-" + kId1 + ".partial"));
  // Cut after the rename, before the note went: a complete backup, which stays.
  cut_short(d / ("quentrovia-backup-" + kId2));
  file(d / ("quentrovia-backup-" + kId2) / "manifest.json");
  note(kId2, d / (".quentrovia-backup-" + kId2 + ".partial"));
  // A note naming another folder than its own backup's: the folder stays, the note goes.
  cut_short(d / (".quentrovia-backup-" + kId4 + ".partial"));
  note(kId3, d / (".quentrovia-backup-" + kId4 + ".partial"));
  // A destination that is not there (a disk not plugged in): the note waits for the next start.
  note(kId5, d / "absent" / (".quentrovia-backup-" + kId5 + ".partial"));
  // A file that is no note of ours, one of them naming a hidden folder after its own name: both folders stay.
  file(notes / "autre", (d / (".quentrovia-backup-" + kId4 + ".partial")).string());
  cut_short(d / ".quentrovia-backup-copie.partial");
  file(notes / "copie", (d / ".quentrovia-backup-copie.partial").string());

  refs::remove_interrupted_backups(notes);

  EXPECT_EQ(names(d), (std::set<std::string>{"quentrovia-backup-" + kId2, ".quentrovia-backup-" + kId4 + ".partial",
                                             ".quentrovia-backup-copie.partial"}));
  EXPECT_EQ(names(notes), std::set<std::string>{kId5});
  // Nothing to do without a notes folder.
  refs::remove_interrupted_backups(data.path() / "absent");
}

}  // namespace
}  // namespace unit_commands_references_backup_leftovers
