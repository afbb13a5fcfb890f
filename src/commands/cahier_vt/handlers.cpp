// The VT book commands as the router calls them.

#include "commands/cahier_vt/handlers.hpp"

#include "commands/cahier_vt/cahier_vt.hpp"
#include "router/bind.hpp"

namespace qv::cahier_vt {
namespace {

const router::HandlerRow kHandlers[] = {
    router::async_command<&cahier_vt_list, "projectId">("cahier_vt_list"),
    router::sync_command<&cahier_vt_create, "projectId", "cahier">("cahier_vt_create"),
    router::sync_command<&cahier_vt_save, "id", "expectedRevision", "cahier", "seenActs">("cahier_vt_save"),
    router::sync_command<&cahier_vt_new_edition, "id">("cahier_vt_new_edition"),
    router::sync_command<&cahier_vt_trash, "id", "expectedRevision", "confirmation">("cahier_vt_trash"),
    router::sync_command<&cahier_vt_restore, "id", "expectedRevision">("cahier_vt_restore"),
    router::sync_command<&cahier_vt_history, "id">("cahier_vt_history"),
    router::sync_command<&cahier_vt_collaboration, "id">("cahier_vt_collaboration"),
    router::sync_command<&cahier_vt_act, "id", "action">("cahier_vt_act"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::cahier_vt
