// The planning commands as the router calls them.

#include "commands/planning/handlers.hpp"

#include "commands/planning/planning.hpp"
#include "router/bind.hpp"

namespace qv::commands::planning {
namespace {

// The quoted names pair with each function's parameters after the state or app, in order. Two
// parameters of one type, such as projectId and fileName, could be swapped without a type error,
// so change signature and row together.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&planning_save, "projectId", "id", "expectedRevision", "event", "missionId">(
        "planning_save"),
    router::sync_command<&planning_seen, "projectId">("planning_seen"),
    router::async_command<&planning_list, "projectId">("planning_list"),
    router::async_command<&planning_save_file, "projectId", "bytes", "fileName">("planning_save_file"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::planning
