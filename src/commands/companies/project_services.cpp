/*
 * Passes a row of project counters to `install_complete` with whether both functions are set, and
 * returns the row `InstalledRow` holds.
 */
#include "commands/companies/project_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::companies {

bool install_project_services(const ProjectServices& row) {
  return install_complete(row, row.projects_per_company != nullptr && row.projects_of_company != nullptr);
}
const ProjectServices& project_services() { return InstalledRow<ProjectServices>::get(); }

}  // namespace qv::commands::companies
