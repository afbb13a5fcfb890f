#pragma once
// The local accounts as the other families read them: each reads the `users` table through these functions
// only, on the connection (and in the transaction) it holds.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/local_accounts.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::local_users {

// The account's name as shown beside what it wrote: first name, a space, last name. The no-rows error
// without such an account.
database::DbResult<std::string> display_name(database::Connection& conn, std::string_view user_id);

// The account's stored address ("" when none was given); none without such an account.
Result<std::optional<std::string>> account_email(database::Connection& conn, std::string_view user_id);

// The live accounts that may write (not archived, not readers), each id with its trimmed display name, by
// first then last name.
Result<std::vector<std::pair<std::string, std::string>>> writing_accounts(database::Connection& conn);

// The user names of those of these accounts that exist, by id.
Result<std::map<std::string, std::string>> usernames_of(database::Connection& conn,
                                                        std::span<const std::string> user_ids);

struct AccountNames {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string display_name;  // as `display_name` gives it
};
// Every account, archived ones included, by last name.
Result<std::vector<AccountNames>> account_names(database::Connection& conn);
// Every account's display name, by id.
Result<std::map<std::string, std::string>> display_names(database::Connection& conn);

// The central mode's own (cloud/local_accounts.hpp, handed in at start): the author of a change received, added
// unless an account of that id exists; an account's first name; the bound account's row, answering its stored
// user name.
Status ensure_remote_author(database::Connection& tx, std::string_view id, std::string_view first_name,
                            std::string_view created_at);
database::DbResult<std::string> first_name(database::Connection& conn, std::string_view user_id);
Result<std::string> write_bound_account(database::Connection& conn, const cloud::BoundAccount& account);

}  // namespace qv::commands::local_users
