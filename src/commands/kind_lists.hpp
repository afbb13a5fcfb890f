#pragma once
// The replicated kinds of every family, joined in one list (commands/all_kinds.cpp) that start-up installs
// (database/sync/replicated_kinds.hpp); and the rows of the kinds whose family is not in this folder yet
// (commands/pending_kinds.cpp).

#include <span>
#include <vector>

#include "database/sync/replicated_kinds.hpp"

namespace qv::commands {

std::vector<database::ReplicatedKind> all_replicated_kinds();

std::span<const database::ReplicatedKind> ite_sheet_kinds();
std::span<const database::ReplicatedKind> procedure_session_kinds();
std::span<const database::ReplicatedKind> work_sheet_kinds();

}  // namespace qv::commands
