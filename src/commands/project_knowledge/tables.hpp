#pragma once
// The project rows this family keeps without replicating them, as a row for the joined list
// (commands/all_kinds.cpp): what deleting a project removes of the family.

#include "database/schema/project_purge.hpp"

namespace qv::commands::project_knowledge {

database::ProjectTables project_tables();
// The search's counts of the project's documents, deleted after the documents themselves.
database::ProjectTables archive_tables();

}  // namespace qv::commands::project_knowledge
