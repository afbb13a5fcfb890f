#include "platform/dialogs.hpp"

#include <algorithm>
#include <system_error>

#include "domain/file_name.hpp"

namespace qv::platform {

namespace fs = std::filesystem;

Result<SaveDialogChoice> SaveDialog::show(const SaveDialogRequest& request) {
  SaveDialogRequest shown = request;
  if (!shown.folder && !shown.open) shown.proposed_name = proposed_file_name(shown.proposed_name);
  auto choice = TRY(choose(shown));
  if (shown.folder && choice.kind == SaveDialogChoice::Kind::Path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(choice.path, ec);
    if (!ec) {
      std::lock_guard lock(mutex_);
      if (std::find(folders_.begin(), folders_.end(), canonical) == folders_.end()) folders_.push_back(std::move(canonical));
    }
  }
  return choice;
}

fs::path SaveDialog::resolved_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (!ec) return canonical;
  // Nothing left at the path: the folder as it was when it existed.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) return {};
  canonical = fs::weakly_canonical(folder, ec);
  if (ec) return {};
  // "DIR/" is DIR.
  if (!canonical.has_filename() && canonical.has_parent_path() && canonical != canonical.root_path())
    canonical = canonical.parent_path();
  return canonical;
}

bool SaveDialog::answered_folder(const fs::path& folder) const {
  const fs::path canonical = resolved_folder(folder);
  if (canonical.empty()) return false;
  std::lock_guard lock(mutex_);
  return std::find(folders_.begin(), folders_.end(), canonical) != folders_.end();
}

Result<SaveDialogChoice> HeadlessSaveDialog::choose(const SaveDialogRequest&) {
  return fail(AppError::validation(kNoDialogMessage));
}

HeadlessSaveDialog& headless_save_dialog() {
  static HeadlessSaveDialog dialog;
  return dialog;
}

}  // namespace qv::platform
