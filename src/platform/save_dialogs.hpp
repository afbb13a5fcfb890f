#pragma once
// The save step that ends the export commands: the native save dialog, then the bytes written to the
// chosen file. Answers the chosen path as text, or none when the user cancels.
//
// Both forms write through a temporary file in the chosen folder that is flushed and then renamed over
// the target, so a write that fails never leaves the user's previous file damaged or half written.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "platform/dialogs.hpp"

namespace qv::storage {

using SavedPath = std::optional<std::string>;

// The dialog of the application: the window's, or the headless one that says no dialog can be shown.
platform::SaveDialog& save_dialog_of(const App& app);

// The common save step: the dialog with `request`, then the bytes written through
// platform::replace_file_contents. A cancel answers none; a failed write answers `write_failed`.
Result<SavedPath> save_with_dialog(platform::SaveDialog& dialog, const platform::SaveDialogRequest& request,
                                   std::span<const std::uint8_t> bytes, std::string_view write_failed);

// "Enregistrer le planning" with the filter given by the planning command ("Agenda iCal"/"ics", …).
Result<SavedPath> save_planning_with_dialog(platform::SaveDialog& dialog, std::span<const std::uint8_t> bytes,
                                            std::string_view proposed_name, std::string_view filter_name,
                                            std::string_view extension);

// "Enregistrer le document de sécurité", filter "Document PDF" ("pdf").
Result<SavedPath> save_safety_pdf_with_dialog(platform::SaveDialog& dialog, std::span<const std::uint8_t> bytes,
                                              std::string_view proposed_name);

// "Exporter le cahier VT": the chosen name must end with the expected extension (any letter case).
Result<SavedPath> save_bytes_with_dialog(platform::SaveDialog& dialog, std::span<const std::uint8_t> bytes,
                                         std::string_view proposed_name, std::string_view expected_extension,
                                         bool workbook);

}  // namespace qv::storage
