#pragma once
// The replicated kinds the procedure family owns (its sessions), as rows for the joined list (commands/all_kinds.cpp).

#include <span>

#include "database/sync/replicated_kinds.hpp"

namespace qv::commands::procedure {

std::span<const database::ReplicatedKind> replicated_kinds();

}  // namespace qv::commands::procedure
