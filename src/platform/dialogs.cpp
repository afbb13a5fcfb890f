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

bool SaveDialog::answered_folder(const fs::path& folder) const {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return false;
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
