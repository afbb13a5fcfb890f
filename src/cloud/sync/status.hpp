#pragma once
// The sync status list: every open operation of a reachable project in queue order, with its status, its
// last receipt and, for an operation the platform refused because a file was purged there, the French hint of
// what the repairs will do with it (its kind's row gives it). Read only; `business_sync_status` adds the conflicts and the awaiting restores.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv::cloud::sync {

// {"operations": […]}.
Result<nlohmann::json> list_sync_status(database::Connection& conn, const Clock& clock = system_clock());

// The hint of a refused file operation, by its kind's row (the empty text for a kind that gives none).
Result<std::string> sync_repair_hint(database::Connection& conn, std::string_view operation_id);

}  // namespace qv::cloud::sync
