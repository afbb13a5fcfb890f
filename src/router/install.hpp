#pragma once
// The router holds no command list of its own: start-up (startup/features.cpp), which sees every family's
// handler rows, installs them once, before the first call; a later install is ignored. Until then no
// command is found.

#include <span>

#include "router/router.hpp"

namespace qv::router {

void install_commands(std::span<const HandlerRow> handlers);

}  // namespace qv::router
