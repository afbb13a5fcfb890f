// The sheet save step: each sheet's dialog, and its answers to a cancel, a remote location, a failed write
// and a replaced file.

#include "platform/sheet_save_dialogs.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/save_dialog_double.hpp"
#include "support/temp_dir.hpp"

namespace qv::platform {
namespace unit_platform_sheet_save_dialogs {

namespace {

namespace fs = std::filesystem;
using platform::SaveDialogChoice;

// Gives "ok" for a cancellation as well as a saved file, so comparing with an error text fails
// whenever no error was returned.
std::string message(const Result<SavedPath>& r) { return r ? "ok" : r.error().message(); }

TEST(SheetSaveDialogs, EachSheetOpensItsDialogAndAnswersItsOwnMessages) {
  struct Case {
    SheetFile kind;
    const char* title;
    const char* filter;
    const char* extension;
    const char* not_local;
    const char* write_failed;
  };
  // The workbook row is the only one with another extension and another text for a remote
  // location; the PDF rows differ in their titles.
  const Case cases[] = {
      {SheetFile::MaintenancePdf, "Enregistrer la fiche de maintenance", "Document PDF", "pdf", "Chemin invalide.",
       "Écriture du PDF impossible."},
      {SheetFile::FaPdf, "Enregistrer la FA", "Document PDF", "pdf", "Chemin invalide.", "Écriture du PDF impossible."},
      {SheetFile::FaWorkbook, "Exporter le suivi des FA", "Classeur Excel", "xlsx", "Chemin d’export invalide.",
       "Écriture du classeur impossible."},
      {SheetFile::CablePdf, "Enregistrer la fiche câble", "Document PDF", "pdf", "Chemin invalide.",
       "Écriture du PDF impossible."},
      {SheetFile::BatteryTest, "Enregistrer l’essai de décharge", "Document PDF", "pdf", "Chemin invalide.",
       "Écriture du PDF impossible."},
      {SheetFile::WorkSheet, "Enregistrer la fiche de travail", "Document PDF", "pdf", "Chemin invalide.",
       "Écriture du PDF impossible."},
  };
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = {'%', 'P', 'D', 'F'};
  // Each kind gets a new dialog with no answer, so the first call is a cancellation and request 0
  // belongs to it.
  for (const auto& c : cases) {
    testing::ScriptedSaveDialog dialog;
    auto cancelled = save_sheet_with_dialog(dialog, c.kind, "fiche.pdf", bytes);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
    const auto request = dialog.requests().at(0);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.filter_name, c.filter);
    EXPECT_EQ(request.extensions, std::vector<std::string>{c.extension});
    EXPECT_EQ(request.proposed_name, "fiche.pdf");

    dialog.answer(SaveDialogChoice::not_local());
    EXPECT_EQ(message(save_sheet_with_dialog(dialog, c.kind, "f", bytes)), c.not_local);
    // Succeeds again in later rounds, when the folder already exists. A folder cannot be written
    // as a file, and as its name has no extension, getting the write error shows that the
    // extension is not what was refused.
    fs::create_directories(dir / "un-dossier");
    dialog.answer(SaveDialogChoice::chosen(dir / "un-dossier"));
    EXPECT_EQ(message(save_sheet_with_dialog(dialog, c.kind, "f", bytes)), c.write_failed);

    // The PDF kinds all reuse sortie.pdf, so the longer old text is put back each round; a write
    // that did not truncate would leave part of it after the four new bytes.
    const fs::path target = dir / (std::string("sortie.") + c.extension);
    std::ofstream(target) << "ancien contenu plus long";
    dialog.answer(SaveDialogChoice::chosen(target));
    auto saved = save_sheet_with_dialog(dialog, c.kind, "f", bytes);
    ASSERT_TRUE(saved) << c.title;
    // Compares an optional with a string, so an empty optional fails here too.
    EXPECT_EQ(*saved, target.string());
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF");
  }
}

}  // namespace
}  // namespace unit_platform_sheet_save_dialogs
}  // namespace qv::platform
