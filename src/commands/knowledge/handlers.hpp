#pragma once
// The commands of this family, joined to the published list by all_handlers.cpp.

#include <span>

#include "router/router.hpp"

namespace qv::commands::knowledge {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::knowledge
