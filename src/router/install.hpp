#pragma once
// The router holds no command list of its own: the layer that sees both the published rows and the
// features' handlers (start-up, startup/features.cpp) joins them by name and installs the result once,
// before the first call; a later install is ignored. Until then no command is found.

#include <span>

#include "router/router.hpp"

namespace qv::router {

void install_commands(std::span<const Published> published, std::span<const HandlerRow> handlers);

}  // namespace qv::router
