// The program's own files are read without following a link, as the start finds them: a link planted among the
// notes of pending library backups, or in the update journal's place, is never taken for the file it names, and
// what it names elsewhere is left as it was.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_times.hpp"
#include "support/ipc_session.hpp"
#include "support/program_child.hpp"
#include "support/temp_dir.hpp"

namespace unit_startup_own_files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::test::req;
using qv::test::TempDir;

fs::path data_folder(const fs::path& home) { return home / "data" / "com.quentrovia.studio"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A library backup's hidden folder as a cut leaves it: only what a backup writes, which the sweep may remove.
void cut_short(const fs::path& folder, const std::string& id) {
  write_text(folder / "quentrovia.sqlite", "x");
  write_text(folder / "quentrovia.sqlite-journal", "x");
  write_text(folder / "reference-objects" / (std::string(64, 'a') + ".pdf"), "x");
  write_text(folder / "reference-objects" / (id + ".tmp"), "x");
}

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

std::string building(const std::string& id) { return ".quentrovia-backup-" + id + ".partial"; }

TEST(OwnFiles, ALinkAmongThePendingBackupNotesNeverMakesTheStartRemoveAFolder) {
  TempDir home("own-files-notes"), destination("own-files-dest"), elsewhere("own-files-elsewhere");
  const fs::path notes = data_folder(home.path()) / "reference-backups-pending";
  const fs::path d = destination.path();
  const std::string linked_note = "0a1b2c3d-0000-4000-8000-000000000001";
  const std::string linked_folder = "0a1b2c3d-0000-4000-8000-000000000002";
  const std::string plain = "0a1b2c3d-0000-4000-8000-000000000003";
  fs::create_directories(notes);
  // A link under a note's name to a file elsewhere that reads as that backup's note.
  cut_short(d / building(linked_note), linked_note);
  write_text(elsewhere.path() / "note", (d / building(linked_note)).string());
  fs::create_symlink(elsewhere.path() / "note", notes / linked_note);
  // A link under a note's name to a folder elsewhere, itself named as that backup's hidden folder.
  cut_short(d / building(linked_folder), linked_folder);
  fs::create_directory_symlink(d / building(linked_folder), notes / linked_folder);
  // A note of the program's own: its folder goes, as every start does.
  cut_short(d / building(plain), plain);
  write_text(notes / plain, (d / building(plain)).string());
  const auto linked_note_files = names(d / building(linked_note));
  const auto linked_folder_files = names(d / building(linked_folder));

  const auto run = qv::test::run_ipc(home.path(), {req("bootstrap")});
  ASSERT_TRUE(run.replies[0].contains("ok")) << run.lines[0];

  EXPECT_FALSE(fs::exists(d / building(plain)));
  // What the links name stays whole; the links, no notes of ours, go.
  EXPECT_EQ(names(d / building(linked_note)), linked_note_files);
  EXPECT_EQ(names(d / building(linked_folder)), linked_folder_files);
  EXPECT_EQ(read_text(elsewhere.path() / "note"), (d / building(linked_note)).string());
  EXPECT_TRUE(fs::is_empty(notes));
}

TEST(OwnFiles, ALinkInTheUpdateJournalsPlaceIsNotReadAndWhatItNamesStays) {
  TempDir home("own-files-journal"), elsewhere("own-files-journal-elsewhere");
  const fs::path journal = data_folder(home.path()) / "updates" / "state.json";
  // A journal the program wrote, moved elsewhere and named by a link in its place.
  auto first = qv::test::run_ipc(home.path(), {req("updates_status")});
  ASSERT_TRUE(first.replies[0].contains("ok")) << first.lines[0];
  ASSERT_EQ(first.replies[0]["ok"]["phase"], "idle");
  const fs::path moved = elsewhere.path() / "state.json";
  fs::rename(journal, moved);
  const std::string written = read_text(moved);
  fs::create_symlink(moved, journal);

  auto run = qv::test::run_ipc(home.path(), {req("updates_status"), req("updates_check")});
  ASSERT_TRUE(run.replies[0].contains("ok")) << run.lines[0];
  EXPECT_EQ(run.replies[0]["ok"]["phase"], "recoverable_error");
  EXPECT_EQ(run.replies[0]["ok"]["message"],
            "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données restent accessibles ; "
            "aucun journal n’a été remplacé.");
  EXPECT_NE(run.replies[0]["ok"]["installationId"], json::parse(written)["installationId"]);
  EXPECT_TRUE(fs::is_symlink(journal));
  EXPECT_EQ(read_text(moved), written);
  EXPECT_NE(read_text(data_folder(home.path()) / "logs" / "quentrovia-studio.log")
                .find("Update service disabled: Journal de mise à jour invalide"),
            std::string::npos);
}

// The clear copies handed to the PDF viewer are shared by every running process of the user: a start removes
// those a viewer has had for an hour, never a younger one another process may just have handed out.
TEST(OwnFiles, AStartLeavesTheViewerCopiesAnotherRunningProcessHandedOut) {
  TempDir home("own-files-viewer"), runtime("own-files-runtime");
  const fs::path viewer = runtime.path() / "quentrovia-viewer";
  fs::create_directories(viewer);
  fs::permissions(viewer, fs::perms::owner_all);
  struct Copy {
    const char* name;
    std::chrono::minutes age;
    bool stays;
  };
  const Copy copies[] = {
      {"just-handed-out.pdf", std::chrono::minutes(0), true},
      {"fifty-nine-minutes.pdf", std::chrono::minutes(59), true},
      {"sixty-one-minutes.pdf", std::chrono::minutes(61), false},
      {"yesterday.pdf", std::chrono::minutes(24 * 60), false},
  };
  for (const Copy& c : copies) {
    write_text(viewer / c.name, "%PDF-1.7");
    qv::test::set_modified_seconds_ago(viewer / c.name, std::chrono::seconds(c.age).count());
  }
  for (int start = 0; start < 2; ++start) {
    qv::test::Child ipc(home.path(), {"ipc", "--legacy-migration"}, {"XDG_RUNTIME_DIR=" + runtime.path().string()});
    const std::string line = req("bootstrap").dump() + "\n";
    ASSERT_EQ(::write(ipc.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string reply = ipc.line();
    while (reply.starts_with("{\"event\"")) reply = ipc.line();
    ASSERT_TRUE(json::parse(reply, nullptr, false).contains("ok")) << reply;
    ::close(ipc.in);
    ipc.in = -1;
    EXPECT_EQ(ipc.wait_exit(std::chrono::seconds(20)), 0);
    for (const Copy& c : copies) EXPECT_EQ(fs::exists(viewer / c.name), c.stays) << c.name << ", start " << start;
  }
}

}  // namespace
}  // namespace unit_startup_own_files
