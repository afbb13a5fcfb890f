// The VT book commands as the router calls them.

#include "commands/cahier_vt/handlers.hpp"

#include "commands/cahier_vt/cahier_vt.hpp"
#include "router/bind.hpp"

namespace qv::cahier_vt {
namespace {

// A byte array argument: a JSON array of integers 0 to 255, nothing else. Stands until the router
// decodes byte arrays itself.
Result<std::vector<std::uint8_t>> byte_array(router::Value value, std::string_view command, std::string_view key) {
  auto refuse = [&](std::string_view detail) {
    return fail(AppError::validation("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                                     "`: " + std::string(detail)));
  };
  if (!value.json || !value.json->is_array()) return refuse("expected a sequence of bytes");
  std::vector<std::uint8_t> out;
  out.reserve(value.json->size());
  for (const auto& item : *value.json) {
    if (!item.is_number_unsigned() && !(item.is_number_integer() && item.get<std::int64_t>() >= 0))
      return refuse("a byte is an integer from 0 to 255");
    const auto v = item.get<std::uint64_t>();
    if (v > 255) return refuse("a byte is an integer from 0 to 255");
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

template <auto Body, const char* Command>
Result<nlohmann::json> export_command(App& app, std::string cahier_id, router::Value bytes, std::string file_name) {
  auto decoded = TRY(byte_array(bytes, Command, "bytes"));
  return Body(app, std::move(cahier_id), std::move(decoded), std::move(file_name));
}
constexpr char kSaveExcel[] = "cahier_vt_save_excel";
constexpr char kSavePdf[] = "cahier_vt_save_pdf";

Result<nlohmann::json> photo_add(AppState& state, std::string cahier_id, std::string reserve_id, std::string name,
                                 std::string mime, router::Value bytes) {
  auto decoded = TRY(byte_array(bytes, "cahier_vt_photo_add", "bytes"));
  return cahier_vt_photo_add(state, std::move(cahier_id), std::move(reserve_id), std::move(name), std::move(mime),
                             std::move(decoded));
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
    router::async_command<&export_command<&cahier_vt_save_excel, kSaveExcel>, "cahierId", "bytes", "fileName">(
        "cahier_vt_save_excel"),
    router::async_command<&export_command<&cahier_vt_save_pdf, kSavePdf>, "cahierId", "bytes", "fileName">(
        "cahier_vt_save_pdf"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::cahier_vt
