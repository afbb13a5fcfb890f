#pragma once
// The replicated kinds of every family, joined in one list (commands/all_kinds.cpp) that start-up installs
// (database/sync/replicated_kinds.hpp), and the project tables of the families that replicate nothing
// (database/schema/project_purge.hpp).

#include <span>
#include <vector>

#include "database/schema/project_purge.hpp"
#include "database/sync/replicated_kinds.hpp"

namespace qv::commands {

std::vector<database::ReplicatedKind> all_replicated_kinds();
std::vector<database::ProjectTables> all_project_tables();

}  // namespace qv::commands
