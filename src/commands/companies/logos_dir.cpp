#include "commands/companies/logos_dir.hpp"

namespace qv::commands::companies {

Result<std::filesystem::path> company_logos_dir(const App& app) {
  if (app.data_dir.empty()) return fail(AppError::validation(kLogosDirMessage));
  return app.data_dir / "company-logos";
}

}  // namespace qv::commands::companies
