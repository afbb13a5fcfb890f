#include "platform/dialogs.hpp"

namespace qv::platform {

Result<SaveDialogChoice> HeadlessSaveDialog::show(const SaveDialogRequest&) {
  return fail(AppError::validation(kNoDialogMessage));
}

HeadlessSaveDialog& headless_save_dialog() {
  static HeadlessSaveDialog dialog;
  return dialog;
}

}  // namespace qv::platform
