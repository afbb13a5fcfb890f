#pragma once
// The central profile this database is bound to: the single row of `cloud_profile_binding`, written by the
// account service when a profile is bound, read by whoever names the account, organisation or device.

#include <optional>
#include <string>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

struct ProfileBinding {
  std::string account_id;
  std::string organization_id;
  std::string device_id;
};

// The binding; none on a local (unbound) profile.
Result<std::optional<ProfileBinding>> profile_binding(Connection& conn);
// The binding of a profile that must be bound (the central work): none is a storage failure, as an unreadable
// row is.
Result<ProfileBinding> bound_profile(Connection& conn);

// Who acts, as records and operations name them: the bound central account, else the local user. Command
// bodies ask their guard scope (`actor()`); this serves the work done outside one.
Result<std::string> bound_account_id(Connection& conn, std::string_view local_user_id);

}  // namespace qv::database
