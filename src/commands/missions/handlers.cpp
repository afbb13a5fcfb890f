// The mission commands as the router calls them.

#include "commands/missions/handlers.hpp"

#include "commands/missions/missions.hpp"
#include "router/bind.hpp"

namespace qv::commands::missions {
namespace {

const router::HandlerRow kHandlers[] = {
    router::sync_command<&mission_list, "projectId">("mission_list"),
    router::sync_command<&mission_save, "projectId", "id", "mission">("mission_save"),
    router::sync_command<&mission_transmit, "projectId", "id", "motif">("mission_transmit"),
    router::sync_command<&mission_discard, "projectId", "id">("mission_discard"),
    router::sync_command<&mission_acknowledge, "projectId", "id">("mission_acknowledge"),
    router::sync_command<&mission_saisie_save, "projectId", "missionId", "cahierId", "installation", "fiche",
                         "reserves", "takeover">("mission_saisie_save"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::missions
