#pragma once
// The two lists of the command layer that start-up joins into the router's table: the published commands
// (commands/published.cpp) and every feature's handlers (commands/all_handlers.cpp).

#include <span>
#include <vector>

#include "router/router.hpp"

namespace qv::commands {

std::span<const router::Published> published();
std::vector<router::HandlerRow> all_handlers();

}  // namespace qv::commands
