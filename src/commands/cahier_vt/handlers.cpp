// The VT book commands as the router calls them.

#include "commands/cahier_vt/handlers.hpp"

#include "commands/cahier_vt/cahier_vt.hpp"
#include "domain/byte_string.hpp"
#include "router/bind.hpp"
#include "router/bytes.hpp"

namespace qv::commands::cahier_vt {

// An image as an object {name, mime, bytes} (other keys ignored) or the array [name, mime, bytes].
std::expected<OcrImage, std::string> read_ocr_image(const nlohmann::json& value) {
  // Both accepted forms fill the same three slots, in the order name, mime, bytes, so the decoding
  // below is written once. The pointers borrow from value and copy nothing.
  const nlohmann::json* parts[3] = {nullptr, nullptr, nullptr};
  if (value.is_object()) {
    const char* keys[3] = {"name", "mime", "bytes"};
    for (int i = 0; i < 3; ++i) {
      auto it = value.find(keys[i]);
      // Keys are looked up in slot order and the first one absent is reported: an object holding
      // only "bytes" is refused for "name".
      if (it == value.end()) return std::unexpected(json::msg::missing_field(keys[i]));
      parts[i] = &*it;
    }
  } else if (value.is_array()) {
    // The length must be exact, so an array of 2 or 4 items is refused. The check also has to come
    // before the indexing below, which does not test its bounds on a constant value.
    if (value.size() != 3) {
      return std::unexpected(
          json::msg::invalid_length(value.size(), json::msg::struct_length_expecting("OcrImage", 3)));
    }
    for (int i = 0; i < 3; ++i) parts[i] = &value[i];
  } else {
    return std::unexpected(
        json::msg::invalid_type(router::found_description(value), json::msg::struct_expecting("OcrImage")));
  }
  // The parts are decoded in order and the first error is returned, so a bad name hides a bad mime
  // or bad bytes.
  auto name = router::bytes_detail::name_of(*parts[0]);
  if (!name) return std::unexpected(std::move(name).error());
  auto mime = router::bytes_detail::name_of(*parts[1]);
  if (!mime) return std::unexpected(std::move(mime).error());
  auto bytes = router::read_byte_string(*parts[2]);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return OcrImage{std::move(*name), std::move(*mime), {bytes->bytes().begin(), bytes->bytes().end()}};
}

}  // namespace qv::commands::cahier_vt

// An explicit specialisation has to be declared in a namespace that encloses the template's own,
// hence the break in the command namespace. It must also come before the handler table, whose OCR
// row takes an image argument.
template <>
struct qv::router::ByteArgument<qv::commands::cahier_vt::OcrImage> : std::true_type {
  static std::expected<qv::commands::cahier_vt::OcrImage, std::string> read(const nlohmann::json& v) {
    return qv::commands::cahier_vt::read_ocr_image(v);
  }
};

namespace qv::commands::cahier_vt {
namespace {

// The command bodies take a plain vector that they own, so the bytes are copied once here.
std::vector<std::uint8_t> copy_of(const ByteString& bytes) { return {bytes.bytes().begin(), bytes.bytes().end()}; }

// The export body is a template argument, so each export becomes a distinct function whose address
// can be given to the router at compile time. The two bodies must keep the same parameters.
template <auto Body>
Result<nlohmann::json> export_command(App& app, std::string cahier_id, ByteString bytes, std::string file_name) {
  return Body(app, std::move(cahier_id), copy_of(bytes), std::move(file_name));
}

// Stands between the router and cahier_vt_photo_add only to turn the byte string into a vector;
// the other arguments pass through unchanged.
Result<nlohmann::json> photo_add(AppState& state, std::string cahier_id, std::string reserve_id, std::string name,
                                 std::string mime, ByteString bytes) {
  return cahier_vt_photo_add(state, std::move(cahier_id), std::move(reserve_id), std::move(name), std::move(mime),
                             copy_of(bytes));
}

// The names are bound by position to the parameters after the state or app: for photo_add,
// "cahierId" fills cahier_id and "reserveId" fills reserve_id. Swapping two string parameters of a
// command without swapping their names here would still compile and send each value to the wrong
// place.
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
    router::async_command<&cahier_vt_ocr, "projectId", "kind", "image">("cahier_vt_ocr"),
    router::async_command<&export_command<&cahier_vt_save_excel>, "cahierId", "bytes", "fileName">(
        "cahier_vt_save_excel"),
    router::async_command<&export_command<&cahier_vt_save_pdf>, "cahierId", "bytes", "fileName">(
        "cahier_vt_save_pdf"),
};

}  // namespace

// The table has static storage, so the span stays valid while the program runs.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::cahier_vt
