/*
 * Maps each kind of sheet to a dialog request, shows the dialog and writes the bytes to the chosen
 * path. The kind decides the title, the filter and the wording of errors. A cancel is a success
 * without a path.
 */
#include "platform/sheet_save_dialogs.hpp"

#include <cerrno>
#include <string>

#include "domain/file_cause.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::platform {

platform::SaveDialogRequest sheet_save_request(SheetFile kind, std::string_view proposed_name) {
  // Stays empty for a value without a case below, so a new PDF kind needs its title there.
  const char* title = "";
  switch (kind) {
    case SheetFile::MaintenancePdf:
      title = "Enregistrer la fiche de maintenance";
      break;
    case SheetFile::FaPdf:
      title = "Enregistrer la FA";
      break;
    case SheetFile::FaWorkbook:
      // The workbook returns directly with its own filter; the other kinds share the PDF request
      // at the end.
      return {"Exporter le suivi des FA", "Classeur Excel", {"xlsx"}, std::string(proposed_name)};
    case SheetFile::CablePdf:
      title = "Enregistrer la fiche câble";
      break;
    case SheetFile::BatteryTest:
      title = "Enregistrer l’essai de décharge";
      break;
    case SheetFile::WorkSheet:
      title = "Enregistrer la fiche de travail";
      break;
  }
  return {title, "Document PDF", {"pdf"}, std::string(proposed_name)};
}

Result<SavedPath> save_sheet_with_dialog(platform::SaveDialog& dialog, SheetFile kind, std::string_view proposed_name,
                                         std::span<const std::uint8_t> bytes) {
  // Must agree with the kinds given the Excel filter above, or a workbook's failure would be
  // worded as a PDF's.
  const bool workbook = kind == SheetFile::FaWorkbook;
  auto choice = TRY(dialog.show(sheet_save_request(kind, proposed_name)));
  if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return SavedPath{};
  if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal)
    return fail(AppError::validation(workbook ? "Chemin d’export invalide." : "Chemin invalide."));
  if (!platform::replace_file_contents(choice.path, bytes))
    return fail(AppError::validation(with_file_cause(workbook ? "Écriture du classeur impossible." : kPdfWriteFailedMessage,
                                                     errno, choice.path, FileFolder::Chosen)));
  return SavedPath{choice.path.string()};
}

}  // namespace qv::platform
