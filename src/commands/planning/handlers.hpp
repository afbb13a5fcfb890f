#pragma once
// The command rows of this family, joined to every other family's by all_handlers.cpp.

#include <span>

#include "router/router.hpp"

namespace qv::commands::planning {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::planning
