#pragma once
// What the backfill repairs of a push pass read of the replication tables: the projects the platform knows.

#include <string>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// The JSON array of the projects with a `project` base or operation (any status), whatever their status:
// the records of these projects that were never sent are queued by the backfill.
Result<std::string> synchronised_projects_json(Connection& conn);

}  // namespace qv::database
