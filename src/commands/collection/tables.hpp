#pragma once
// The project rows this family keeps without replicating them, as a row for the joined list
// (commands/all_kinds.cpp): what deleting a project removes of the family.

#include "database/schema/project_purge.hpp"

namespace qv::commands::collection {

database::ProjectTables project_tables();

}  // namespace qv::commands::collection
