// The VT book commands as the router calls them.

#include "commands/cahier_vt/handlers.hpp"

#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/byte_string.hpp"
#include "router/bind.hpp"

namespace qv::cahier_vt {
namespace {

std::vector<std::uint8_t> copy_of(const ByteString& bytes) { return {bytes.bytes().begin(), bytes.bytes().end()}; }

template <auto Body>
Result<nlohmann::json> export_command(App& app, std::string cahier_id, ByteString bytes, std::string file_name) {
  return Body(app, std::move(cahier_id), copy_of(bytes), std::move(file_name));
}

Result<nlohmann::json> photo_add(AppState& state, std::string cahier_id, std::string reserve_id, std::string name,
                                 std::string mime, ByteString bytes) {
  return cahier_vt_photo_add(state, std::move(cahier_id), std::move(reserve_id), std::move(name), std::move(mime),
                             copy_of(bytes));
}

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
    router::sync_command<&photo_add, "cahierId", "reserveId", "name", "mime", "bytes">("cahier_vt_photo_add"),
    router::sync_command<&cahier_vt_photo, "id">("cahier_vt_photo"),
    router::sync_command<&cahier_vt_purge_summary, "id">("cahier_vt_purge_summary"),
    router::async_command<&cahier_vt_purge, "id", "confirmation">("cahier_vt_purge"),
    router::async_command<&cahier_vt_presence, "id", "target", "reserve">("cahier_vt_presence"),
    router::async_command<&export_command<&cahier_vt_save_excel>, "cahierId", "bytes", "fileName">(
        "cahier_vt_save_excel"),
    router::async_command<&export_command<&cahier_vt_save_pdf>, "cahierId", "bytes", "fileName">(
        "cahier_vt_save_pdf"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::cahier_vt
