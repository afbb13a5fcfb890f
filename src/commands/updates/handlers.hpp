#pragma once
// The update commands' rows, joined to every other family's by all_handlers.cpp; their bodies are in src/updates.

#include <span>

#include "router/router.hpp"

namespace qv::commands::updates {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::updates
