#pragma once
// What the team commands read of replication, kept apart so that it moves with the sync tables' owner.

#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

// Whether the platform has ever accepted the project (a stored server base of kind "project").
Result<bool> project_known_to_platform(database::Connection& conn, std::string_view project_id);

}  // namespace qv::cloud
