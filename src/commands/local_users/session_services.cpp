/*
 * Installs the row of session hooks, reporting whether its one hook is set, and returns the
 * installed row.
 */
#include "commands/local_users/session_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::local_users {

bool install_session_services(const SessionServices& row) {
  return install_complete(row, row.forget_rendered_work != nullptr);
}
const SessionServices& session_services() { return InstalledRow<SessionServices>::get(); }

}  // namespace qv::commands::local_users
