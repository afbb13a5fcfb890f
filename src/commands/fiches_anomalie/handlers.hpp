#pragma once
// The command rows of this family, joined to every other family's by all_handlers.cpp.

#include <span>

#include "router/router.hpp"

namespace qv::commands::fiches_anomalie {

std::span<const router::HandlerRow> handlers();

}  // namespace qv::commands::fiches_anomalie
