#pragma once
// What the central mode reads and writes of the local accounts: the bound account's row at sign-in, the author
// of a change received, the name of the account that resolved a conflict. The `users` table is the accounts
// family's: it hands its store functions in at start (commands/all_services.cpp), so that cloud includes no
// family.

#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

// The bound account's local user as the platform describes it.
struct BoundAccount {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string username;  // wanted; the account's id when another account holds it
  std::string password_hash;
  std::string role;
  std::string created_at;
};

struct LocalAccountServices {
  // Adds the author of a change received, unless an account of that id exists.
  Status (*ensure_author)(database::Connection& tx, std::string_view id, std::string_view first_name,
                          std::string_view created_at) = nullptr;
  // The account's first name; the no-rows error without such an account.
  database::DbResult<std::string> (*first_name)(database::Connection& conn, std::string_view id) = nullptr;
  // Writes the bound account's row (its names and role kept up to date); answers its stored user name.
  Result<std::string> (*write_bound_account)(database::Connection& conn, const BoundAccount& account) = nullptr;
};

// Installs a complete row once (every hook set); false, and nothing installed, otherwise.
bool install_local_account_services(const LocalAccountServices& row);
const LocalAccountServices& local_account_services();

}  // namespace qv::cloud
