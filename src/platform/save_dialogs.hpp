#pragma once
// The save step that ends the export commands: the native save dialog, then the bytes written to the
// chosen file. Answers the chosen path as text, or none when the user cancels.
//
// Both forms write through a temporary file in the chosen folder that is flushed and then renamed over
// the target, so a write that fails never leaves the user's previous file damaged or half written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "platform/dialogs.hpp"

namespace qv::platform {

using SavedPath = std::optional<std::string>;

// The dialog of the application: the window's, or the headless one that says no dialog can be shown.
platform::SaveDialog& save_dialog_of(const App& app);

// The common save step: the dialog with `request`, then the bytes written through
// platform::replace_file_contents. A cancel answers none; a failed write answers `write_failed`.
Result<SavedPath> save_with_dialog(platform::SaveDialog& dialog, const platform::SaveDialogRequest& request,
                                   std::span<const std::uint8_t> bytes, std::string_view write_failed);

// `name` with " (n)" before its extension, the part from its last dot ("Plan.pdf", 2: "Plan (2).pdf"); at the
// end when it has none or the dot starts the name. A name too long for the number is cut before it first
// (fit_file_name), so that the numbered name stays within the limit.
std::string numbered_file_name(std::string_view name, std::size_t n);

// Writes a new file named `name` as proposed_file_name makes it (or "name (2)", "name (3)"… before its
// extension when a file, a folder or a link already holds the name) into a folder the user chose: written whole through a temporary file, then
// given a name nothing holds, so that no earlier file is replaced and no planted link is followed. The file
// follows the umask, as the user's own documents do. Answers the path written, or none.
std::optional<std::filesystem::path> write_new_file(const std::filesystem::path& folder, std::string_view name,
                                                    std::span<const std::uint8_t> bytes);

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

}  // namespace qv::platform
