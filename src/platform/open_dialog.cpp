/*
 * Turns a missing dialog into a validation failure, so a successful result is never null.
 */
#include "platform/open_dialog.hpp"

#include "app/app.hpp"

namespace qv::platform {

Result<OpenDialog*> open_dialog_of(const App& app) {
  if (!app.open_dialog) return fail(AppError::validation(kNoOpenDialogMessage));
  return app.open_dialog;
}

}  // namespace qv::platform
