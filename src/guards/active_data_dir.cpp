/*
 * Chooses the folder by mode, running the full central check first when the guard is armed, and
 * fails rather than return an empty application path.
 */
#include "guards/active_data_dir.hpp"

#include "app/app_state.hpp"
#include "guards/guards.hpp"

namespace qv::guards {

Result<std::filesystem::path> active_data_dir(const App& app) {
  ProcessState& process = app.state ? app.state->process : process_state();
  if (central_mode(process)) {
    TRY(check_central_guard(process));
    auto* cell = process.guard();
    auto guard = cell->read();
    if (!guard) return fail(AppError::storage(kVaultMessage));
    // The check above already refuses a guard without a profile; this catches one closed between
    // the two locks.
    if (!(*guard)->profile_dir) return fail(AppError::session(kNoCentralProfileMessage));
    return *(*guard)->profile_dir;
  }
  if (app.data_dir.empty()) return fail(AppError::storage("Dossier de données introuvable."));
  return app.data_dir;
}

}  // namespace qv::guards
