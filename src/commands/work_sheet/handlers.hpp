#pragma once
// The work sheet commands as the router calls them.

#include <span>

#include "router/router.hpp"

namespace qv::commands::work_sheet {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::work_sheet
