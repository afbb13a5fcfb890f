#pragma once
// The save step of the sheet commands that hold one file's bytes (a sheet's PDF, the FA workbook): the native
// save dialog with the sheet's title and filter, then the bytes written through the one safe write. Answers
// the chosen path as text, or none when the user cancels; a replaced file is never left half written.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/save_dialogs.hpp"

namespace qv::platform {

enum class SheetFile : std::uint8_t {
  MaintenancePdf,  // "Enregistrer la fiche de maintenance"
  FaPdf,           // "Enregistrer la FA"
  FaWorkbook,      // "Exporter le suivi des FA" (Excel workbook)
  CablePdf,        // "Enregistrer la fiche câble"
  BatteryTest,     // "Enregistrer l’essai de décharge"
  WorkSheet,       // "Enregistrer la fiche de travail"
};

// The dialog request of a sheet file: its title, its one filter, the proposed name, no initial folder.
platform::SaveDialogRequest sheet_save_request(SheetFile kind, std::string_view proposed_name);

Result<SavedPath> save_sheet_with_dialog(platform::SaveDialog& dialog, SheetFile kind, std::string_view proposed_name,
                                         std::span<const std::uint8_t> bytes);

}  // namespace qv::platform
