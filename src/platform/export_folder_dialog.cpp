#include "platform/export_folder_dialog.hpp"

#include <system_error>

#include "platform/save_dialogs.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// Far more than anyone exports under one name; past it the answer is a refusal, not an endless search.
constexpr std::size_t kMaxNumber = 10'000;

// The last component of the proposed name only, so that the answer always lies in the export folder.
std::string plain_name(const SaveDialogRequest& request) {
  const std::string& proposed = request.proposed_name;
  std::string name = proposed.find('\0') == std::string::npos ? fs::path(proposed).filename().string() : "";
  if (name.empty() || name == "." || name == "..") {
    name = "Export";
    if (!request.extensions.empty()) name += "." + request.extensions.front();
  }
  return name;
}

// Anything at the path, a dangling link or an unreadable entry included, keeps its name.
bool occupied(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::string export_dir_missing_message(std::string_view dir) {
  return "Le dossier d’export « " + std::string(dir) + " » n’existe pas ou n’est pas un dossier.";
}

Result<std::unique_ptr<ExportFolderDialog>> ExportFolderDialog::open(const fs::path& dir) {
  const auto missing = [&] { return fail(AppError::validation(export_dir_missing_message(dir.string()))); };
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return missing();
  fs::path folder = fs::absolute(dir, ec);
  if (ec) return missing();
  folder = folder.lexically_normal();
  // "DIR/" normalises to "DIR/" with an empty last component: the folder answer is DIR itself.
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
  return std::unique_ptr<ExportFolderDialog>(new ExportFolderDialog(std::move(folder)));
}

bool ExportFolderDialog::answered_folder(const fs::path& folder) const {
  std::error_code ec;
  if (fs::equivalent(folder, folder_, ec) && !ec) return true;
  // The export folder removed since the start.
  if (ec) {
    const fs::path gone = resolved_folder(folder);
    if (!gone.empty() && gone == resolved_folder(folder_)) return true;
  }
  return SaveDialog::answered_folder(folder);
}

Result<SaveDialogChoice> ExportFolderDialog::choose(const SaveDialogRequest& request) {
  if (request.folder) return SaveDialogChoice::chosen(folder_);
  const std::string name = plain_name(request);
  std::lock_guard lock(mutex_);
  for (std::size_t n = 1; n <= kMaxNumber; ++n) {
    const std::string candidate = n == 1 ? name : platform::numbered_file_name(name, n);
    const fs::path path = folder_ / candidate;
    if (given_.contains(candidate) || occupied(path)) continue;
    given_.insert(candidate);
    return SaveDialogChoice::chosen(path);
  }
  return fail(AppError::validation("Aucun nom libre pour « " + name + " » dans le dossier d’export " +
                                   folder_.string() + "."));
}

}  // namespace qv::platform
