#pragma once
// The replicated kinds the work sheet family owns, as rows for the joined list (commands/all_kinds.cpp).

#include <span>

#include "database/sync/replicated_kinds.hpp"

namespace qv::commands::work_sheet {

std::span<const database::ReplicatedKind> replicated_kinds();

}  // namespace qv::commands::work_sheet
