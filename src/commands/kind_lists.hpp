#pragma once
// The replicated kinds of every family, joined in one list (commands/all_kinds.cpp) that start-up installs
// (database/sync/replicated_kinds.hpp).

#include <span>
#include <vector>

#include "database/sync/replicated_kinds.hpp"

namespace qv::commands {

std::vector<database::ReplicatedKind> all_replicated_kinds();

}  // namespace qv::commands
