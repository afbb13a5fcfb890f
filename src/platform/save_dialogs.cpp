/*
 * Asks for a destination, writes the bytes there through a temporary file, and answers the path,
 * an empty SavedPath or a validation error in French. The planning and safety-document forms only
 * fill in a request for the common step; the VT export runs its own sequence, because it also
 * checks the extension and handles permissions. write_new_file shows no dialog and looks for a
 * free name itself. Error texts draw their cause from errno, so it must still hold the failed
 * call's value when the message is built.
 */
#include "platform/save_dialogs.hpp"

#include "platform/posix_file.hpp"

#include <array>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/file_cause.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

AppError invalid(std::string message) { return AppError::validation(std::move(message)); }

using Temporary = platform::TemporaryFile;

// The lossy text form of a chosen path.
std::string path_text(const fs::path& path) { return path.string(); }

// extension() keeps the dot, so "Plan.PDF" gives ".PDF", then "PDF", which matches "pdf". A name
// such as ".pdf" counts as having no extension and is refused.
bool same_extension(const fs::path& path, std::string_view expected) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  return text::equals_ignoring_ascii_case(ext, expected);
}

}  // namespace

Result<SavedPath> save_with_dialog(platform::SaveDialog& dialog, const platform::SaveDialogRequest& request,
                                   std::span<const std::uint8_t> bytes, std::string_view write_failed) {
  auto choice = TRY(dialog.show(request));
  // A cancel is a success without a path, so a caller must test the optional before using it.
  if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return SavedPath{};
  if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal) return fail(invalid("Chemin invalide."));
  // A full disk or a folder that cannot be written is said after the command's own text.
  if (!platform::replace_file_contents(choice.path, bytes))
    return fail(invalid(with_file_cause(write_failed, errno, choice.path, FileFolder::Chosen)));
  return SavedPath{path_text(choice.path)};
}

std::string numbered_file_name(std::string_view whole, std::size_t n) {
  const std::string number = " (" + std::to_string(n) + ")";
  // Room for the number: a name at the length limit loses the end of its stem, never the number.
  const std::string fitted = fit_file_name(whole, kMaxFileNameBytes > number.size() ? kMaxFileNameBytes - number.size() : 0);
  const std::string_view name = fitted;
  const std::size_t dot = name.rfind('.');
  // Only the last dot counts: "a.tar.gz" with n = 2 becomes "a.tar (2).gz". For ".profile", cut is
  // the whole length, the last substr is empty and the result is ".profile (2)".
  const std::size_t cut = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  std::string out(name.substr(0, cut));
  out += number;
  out += name.substr(cut);
  return out;
}

std::optional<fs::path> write_new_file(const fs::path& folder, std::string_view proposed,
                                       std::span<const std::uint8_t> bytes) {
  const std::string name = proposed_file_name(proposed);
  Temporary temporary;
  // The bytes are written and flushed before any final name is tried, so the search below only
  // renames. The temporary sits in the target folder because a rename cannot cross file systems.
  if (!temporary.create(folder, 0666) || !temporary.write_and_flush(bytes)) return std::nullopt;
  // The same temporary is offered to one name after another: the plain name for n = 1, then "(2)"
  // up to "(10000)".
  for (std::size_t n = 1; n <= 10'000; ++n) {
    const fs::path target = folder / (n == 1 ? name : numbered_file_name(name, n));
    if (temporary.rename_to_new(target)) return target;
    // Only a name already held moves the search on; another error ends it at once. errno has to be
    // read before any other call can change it.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

platform::SaveDialog& save_dialog_of(const App& app) {
  return app.save_dialog ? *app.save_dialog : platform::headless_save_dialog();
}

Result<SavedPath> save_planning_with_dialog(platform::SaveDialog& dialog, std::span<const std::uint8_t> bytes,
                                            std::string_view proposed_name, std::string_view filter_name,
                                            std::string_view extension) {
  // The request is a temporary that lives until the call returns, so passing it by reference is
  // enough.
  return save_with_dialog(dialog,
                     {"Enregistrer le planning", std::string(filter_name), {std::string(extension)},
                      std::string(proposed_name)},
                     bytes, "Écriture du fichier impossible.");
}

Result<SavedPath> save_safety_pdf_with_dialog(platform::SaveDialog& dialog, std::span<const std::uint8_t> bytes,
                                              std::string_view proposed_name) {
  return save_with_dialog(dialog,
                     {"Enregistrer le document de sécurité", "Document PDF", {"pdf"}, std::string(proposed_name)},
                     bytes, kPdfWriteFailedMessage);
}

Result<SavedPath> save_bytes_with_dialog(platform::SaveDialog& dialog, std::span<const std::uint8_t> bytes,
                                         std::string_view proposed_name, std::string_view expected_extension,
                                         bool workbook) {
  const std::string what = workbook ? "du classeur" : "du PDF";
  auto choice = TRY(dialog.show({"Exporter le cahier VT", workbook ? "Classeur Excel" : "Document PDF",
                                 {std::string(expected_extension)}, std::string(proposed_name)}));
  if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return SavedPath{};
  if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal) return fail(invalid("Chemin d’export invalide."));
  const fs::path& path = choice.path;
  // A wrong extension is refused rather than completed, so the path written is exactly the one the
  // dialog answered.
  if (!same_extension(path, expected_extension)) {
    return fail(invalid("Le fichier doit se terminer par ." + std::string(expected_extension)));
  }
  const fs::path parent = path.parent_path();
  // The temporary file is created in the parent folder, so a bare file name, whose parent is
  // empty, cannot be used.
  if (parent.empty()) return fail(invalid("Dossier de destination invalide."));

  // The user's own document follows the umask, as any file they save would; a file replaced keeps the
  // permissions it had.
  struct stat existing {};
  // stat follows links, so a link to a regular file gives the mode of its target. A path that is
  // missing or cannot be examined is handled as a new file.
  const bool replaces = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  Temporary temporary;
  // The order matters: create, set the mode, then write, stopping at the first failure. Replacing
  // a 0640 file starts at 0600 and becomes 0640 before any byte is in it; the mask drops the
  // set-ID and sticky bits. A new file under umask 022 ends as 0644.
  if (!temporary.create(parent, replaces ? 0600 : 0666) || (replaces && !temporary.set_mode(existing.st_mode & 0777)) ||
      !temporary.write_and_flush(bytes)) {
    return fail(invalid(with_file_cause("Écriture " + what + " impossible.", errno, path, FileFolder::Chosen)));
  }
  if (!temporary.rename_onto(path)) return fail(invalid("Enregistrement " + what + " impossible."));
  return SavedPath{path_text(path)};
}

}  // namespace qv::platform
