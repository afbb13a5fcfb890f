#pragma once
// The update commands, joined to the published list by all_handlers.cpp; their bodies are in src/updates.

#include <span>

#include "router/router.hpp"

namespace qv::updates {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::updates
