/*
 * Accepts a table of three function pointers only when none is null, and hands out the installed
 * table by reference.
 */
#include "cloud/local_accounts.hpp"

#include "domain/installed_row.hpp"

namespace qv::cloud {

bool install_local_account_services(const LocalAccountServices& row) {
  return install_complete(
      row, row.ensure_author != nullptr && row.first_name != nullptr && row.write_bound_account != nullptr);
}

const LocalAccountServices& local_account_services() { return InstalledRow<LocalAccountServices>::get(); }

}  // namespace qv::cloud
