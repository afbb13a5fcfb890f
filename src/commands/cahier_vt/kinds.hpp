#pragma once
// The replicated kinds the VT book family owns, as rows for the joined list (commands/all_kinds.cpp).

#include <span>

#include "database/sync/replicated_kinds.hpp"

namespace qv::cahier_vt {

std::span<const database::ReplicatedKind> replicated_kinds();

}  // namespace qv::cahier_vt
