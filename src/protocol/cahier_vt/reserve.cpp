/*
 * Defines the JSON readers and writers of reserves, lifts and photo references; the functions
 * written out here only forward to the shared record facility or to those writers.
 */
#include "protocol/cahier_vt/reserve.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(lift, Lift)
QV_CAHIER_VT_RECORD_IO_DEFINE(photo_ref, PhotoRef)
QV_CAHIER_VT_RECORD_IO_DEFINE(reserve, Reserve)
QV_CAHIER_VT_LIST_IO_DEFINE(photo_ref, PhotoRef)
QV_CAHIER_VT_LIST_IO_DEFINE(reserve, Reserve)

ReadResult<std::optional<Lift>> optional_lift_from_json(std::string_view text) {
  return qv::json::from_json<std::optional<Lift>>(text);
}
ReadResult<std::optional<Lift>> optional_lift_from_value(nlohmann::json&& value) {
  // The reader may take the texts out of `value`, so a caller must not rely on its content
  // afterwards.
  return qv::json::from_value<std::optional<Lift>>(std::move(value));
}
ReadResult<std::optional<Lift>> optional_lift_from_value_ref(const nlohmann::json& value) {
  return qv::json::from_value_ref<std::optional<Lift>>(value);
}

// A change in the record's fields or their order changes these bytes, and so the digests made from
// them.
void reserve_write_compact(std::string& out, const Reserve& v) { reserve_to_json(out, v); }
void lift_write_compact(std::string& out, const Lift& v) { lift_to_json(out, v); }
void photo_ref_write_compact(std::string& out, const PhotoRef& v) { photo_ref_to_json(out, v); }

}  // namespace qv::protocol::cahier_vt

QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Reserve)
