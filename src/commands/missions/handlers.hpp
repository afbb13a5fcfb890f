#pragma once
// The mission commands' rows for the router.

#include <span>

#include "router/router.hpp"

namespace qv::commands::missions {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::missions
