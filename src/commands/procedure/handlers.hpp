#pragma once
// The procedure library, procedure session and work sheet commands as the router calls them.

#include <span>

#include "router/router.hpp"

namespace qv::commands::procedure {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::procedure
