#pragma once
// The command list that start-up installs in the router: every family's handler rows (commands/all_handlers.cpp).

#include <vector>

#include "router/router.hpp"

namespace qv::commands {

std::vector<router::HandlerRow> all_handlers();

}  // namespace qv::commands
