#include "commands/companies/logos_dir.hpp"

#include "app/app_state.hpp"
#include "guards/guards.hpp"

namespace qv::commands::companies {

namespace fs = std::filesystem;

Result<fs::path> profile_data_dir(const App& app) {
  ProcessState& process = app.state ? app.state->process : process_state();
  if (auto* guard = process.guard()) {
    auto read = guard->read();
    if (!read) return fail(AppError::session(guards::kCentralLockedMessage));
    if ((*read)->armed) {
      if (!(*read)->profile_dir) return fail(AppError::session(guards::kCentralLockedMessage));
      return *(*read)->profile_dir;
    }
  }
  if (app.data_dir.empty()) return fail(AppError::validation(kLogosDirMessage));
  return app.data_dir;
}

Result<std::filesystem::path> company_logos_dir(const App& app) {
  // Whatever keeps the folder from being resolved (no profile open, an unreadable guard), the cause is dropped.
  auto dir = profile_data_dir(app);
  if (!dir) return fail(AppError::validation(kLogosDirMessage));
  return *dir / "company-logos";
}

}  // namespace qv::commands::companies
