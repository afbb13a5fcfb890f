/*
 * Checks the paths a dialog bound to one export folder answers when code asks it where to save.
 * Each test gets a fresh temporary folder from the fixture, opens a dialog on it, then compares
 * what show() or save_with_dialog() returns with paths inside that folder. The folder's contents
 * and the names the dialog has already given out both decide the number added to a name.
 */
#include "platform/export_folder_dialog.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "domain/helpers.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::platform {
namespace unit_platform_export_folder_dialog {

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A file that cannot be opened reads as an empty string, so a missing export fails the comparison
// of its bytes.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ExportFolderDialogTest : ::testing::Test {
  fs::path dir;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-export-" + new_id());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns null after recording a failure, so callers assert on the pointer before using it. The
  // error is read only when the expectation fails.
  std::unique_ptr<ExportFolderDialog> open() {
    auto dialog = ExportFolderDialog::open(dir);
    EXPECT_TRUE(dialog) << dialog.error().message();
    return dialog ? std::move(*dialog) : nullptr;
  }
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call looks for it.
  void touch(const std::string& name) { std::ofstream(dir / name) << "earlier"; }
};

SaveDialogRequest save_request(std::string proposed, std::string extension = "pdf") {
  return {"Enregistrer", "Document", {std::move(extension)}, std::move(proposed)};
}

TEST_F(ExportFolderDialogTest, SaveAnswersTheProposedNameInTheFolderNumberedPastWhatIsThere) {
  struct Case {
    std::vector<std::string> present;
    std::string proposed;
    std::string extension;
    std::string answer;
  };
  // The number goes before the last extension only: Fiche.tar.xlsx becomes Fiche.tar (2).xlsx, and
  // .profil counts as having none. The explicit length 5 keeps the NUL in the last proposal, where
  // it and the slash each become an underscore.
  const std::vector<Case> cases = {
      {{}, "SEI 13 - Isolement.pdf", "pdf", "SEI 13 - Isolement.pdf"},
      {{"Plan.pdf"}, "Plan.pdf", "pdf", "Plan (2).pdf"},
      {{"Plan.pdf", "Plan (2).pdf"}, "Plan.pdf", "pdf", "Plan (3).pdf"},
      // The first free number is the answer.
      {{"Plan.pdf", "Plan (2).pdf", "Plan (4).pdf"}, "Plan.pdf", "pdf", "Plan (3).pdf"},
      {{"Fiche.tar.xlsx"}, "Fiche.tar.xlsx", "xlsx", "Fiche.tar (2).xlsx"},
      {{"Notes"}, "Notes", "txt", "Notes (2)"},
      {{".profil"}, ".profil", "txt", ".profil (2)"},
      // A proposal is one name by the file-name rule of every dialog: the answer never leaves the folder.
      {{}, "../../ailleurs/Plan.pdf", "pdf", ".._.._ailleurs_Plan.pdf"},
      {{}, "..", "pdf", "__"},
      {{}, "", "xlsx", "Export.xlsx"},
      {{}, std::string("..\0/x", 5), "pdf", "..__x"},
  };
  for (const auto& c : cases) {
    // Each case needs an empty folder and a new dialog: one that had already answered Plan (3).pdf
    // would not give it again in the following case.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& name : c.present) touch(name);
    auto dialog = open();
    ASSERT_TRUE(dialog);
    auto choice = dialog->show(save_request(c.proposed, c.extension));
    ASSERT_TRUE(choice) << c.proposed;
    EXPECT_EQ(choice->kind, SaveDialogChoice::Kind::Path) << c.proposed;
    EXPECT_EQ(choice->path, dir / c.answer) << c.proposed;
  }
}

TEST_F(ExportFolderDialogTest, AFolderOrALinkInTheWayKeepsItsNameToo) {
  fs::create_directory(dir / "Plan.pdf");
  // A check that follows links would report this name as free, since its target does not exist.
  fs::create_symlink(dir / "nulle-part.pdf", dir / "Plan (2).pdf");  // dangling
  auto dialog = open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->show(save_request("Plan.pdf"))->path, dir / "Plan (3).pdf");
}

// Two exports of one name through the save step: the second never replaces the first, even when the
// dialog is asked twice before anything is written.
TEST_F(ExportFolderDialogTest, ASecondExportOfOneNameKeepsTheFirstFile) {
  auto dialog = open();
  ASSERT_TRUE(dialog);
  const auto first = platform::save_with_dialog(*dialog, save_request("Fiche.pdf"), bytes_of("%PDF-1"), "échec");
  const auto second = platform::save_with_dialog(*dialog, save_request("Fiche.pdf"), bytes_of("%PDF-2"), "échec");
  // The outer result tells success and the inner one whether a path was chosen; both must hold
  // before the double dereference below.
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(fs::path(**first), dir / "Fiche.pdf");
  EXPECT_EQ(fs::path(**second), dir / "Fiche (2).pdf");
  EXPECT_EQ(read_all(dir / "Fiche.pdf"), "%PDF-1");
  EXPECT_EQ(read_all(dir / "Fiche (2).pdf"), "%PDF-2");

  // Nothing is written between these two calls, so only the dialog's own memory can lead to the
  // (2).
  EXPECT_EQ(dialog->show(save_request("Autre.pdf"))->path, dir / "Autre.pdf");
  EXPECT_EQ(dialog->show(save_request("Autre.pdf"))->path, dir / "Autre (2).pdf");
}

TEST_F(ExportFolderDialogTest, AFolderRequestAnswersTheFolderItself) {
  // Paths compare element by element, and a trailing slash adds an empty last element: the answer
  // equals dir only once the slash is dropped.
  auto dialog = ExportFolderDialog::open(dir.string() + "/");
  ASSERT_TRUE(dialog);
  auto choice = (*dialog)->show(SaveDialogRequest::folder_picker("Dossier"));
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->kind, SaveDialogChoice::Kind::Path);
  EXPECT_EQ(choice->path, dir);
  EXPECT_TRUE(choice->path.is_absolute());
}

TEST_F(ExportFolderDialogTest, OnlyAnExistingDirectoryIsTaken) {
  touch("fichier.txt");
  for (const fs::path& bad : {dir / "absent", dir / "fichier.txt", fs::path()}) {
    auto dialog = ExportFolderDialog::open(bad);
    ASSERT_FALSE(dialog) << bad;
    // The message quotes the path as it was passed in, the empty one included.
    EXPECT_EQ(dialog.error().message(), export_dir_missing_message(bad.string()));
  }
  EXPECT_EQ(export_dir_missing_message("/tmp/x"),
            "Le dossier d’export « /tmp/x » n’existe pas ou n’est pas un dossier.");
}

}  // namespace
}  // namespace unit_platform_export_folder_dialog
}  // namespace qv::platform
