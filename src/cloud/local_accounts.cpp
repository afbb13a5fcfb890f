#include "cloud/local_accounts.hpp"

#include <mutex>

namespace qv::cloud {
namespace {

struct LocalAccountsCell {
  std::once_flag once;
  LocalAccountServices row;
};

LocalAccountsCell& local_accounts_cell() {
  static LocalAccountsCell c;
  return c;
}

}  // namespace

bool install_local_account_services(const LocalAccountServices& row) {
  if (row.ensure_author == nullptr || row.first_name == nullptr || row.write_bound_account == nullptr) return false;
  std::call_once(local_accounts_cell().once, [&] { local_accounts_cell().row = row; });
  return true;
}

const LocalAccountServices& local_account_services() { return local_accounts_cell().row; }

}  // namespace qv::cloud
