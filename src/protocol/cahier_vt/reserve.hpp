#pragma once
// The reserves of a VT book (pièce 5): `Reserve`, its `Lift` once it is lifted and its `PhotoRef`
// references to photos stored apart. Reserves travel in books, in mission entries and in the
// "reserve_change" collaborative acts; reading checks the JSON shape and kinds only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/cahier_vt/io.hpp"

namespace qv::protocol::cahier_vt {

// The lift of a reserve: who lifted it, and the stamp of the account that signed it (left out when
// empty). Two lifts are equal when their eight texts are.
struct Lift {
  std::string date;
  std::string name;
  std::string function;
  std::string visa;
  std::string observations;
  std::string signed_by;
  std::string signed_name;
  std::string signed_at;
  bool operator==(const Lift&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Lift", field("date", &Lift::date), field("name", &Lift::name),
                  field("function", &Lift::function), field("visa", &Lift::visa),
                  field("observations", &Lift::observations),
                  field("signedBy", &Lift::signed_by, kLeftOutWhenEmpty),
                  field("signedName", &Lift::signed_name, kLeftOutWhenEmpty),
                  field("signedAt", &Lift::signed_at, kLeftOutWhenEmpty));
  }
};

// A reserve's reference to one stored photo: its id (not read as a UUID) and its name.
struct PhotoRef {
  std::string id;
  std::string name;
  bool operator==(const PhotoRef&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PhotoRef", field("id", &PhotoRef::id), field("name", &PhotoRef::name));
  }
};

// An open reserve has no lift; its `lift` is still written, as null, since stored book texts are counted
// for open and lifted reserves by that member. In the array form `lift` has no default: a reserve array
// needs at least six elements.
struct Reserve {
  std::string id;
  std::uint32_t number = 0;
  std::string identification;
  std::string observations;
  std::optional<bool> blocking;  // none when not stated; null reads as none
  std::optional<Lift> lift;
  std::vector<PhotoRef> photos;
  bool operator==(const Reserve&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Reserve", field("id", &Reserve::id), field("number", &Reserve::number),
                  field("identification", &Reserve::identification), field("observations", &Reserve::observations),
                  field("blocking", &Reserve::blocking, kLeftOutWhenEmpty), field("lift", &Reserve::lift),
                  field("photos", &Reserve::photos, kLeftOutWhenEmpty));
  }
};

QV_CAHIER_VT_RECORD_IO(lift, Lift);
QV_CAHIER_VT_RECORD_IO(photo_ref, PhotoRef);
QV_CAHIER_VT_RECORD_IO(reserve, Reserve);
QV_CAHIER_VT_LIST_IO(photo_ref, PhotoRef);
QV_CAHIER_VT_LIST_IO(reserve, Reserve);

// The value of a reserve's `lift` key: null gives no lift, anything else is read as a lift.
ReadResult<std::optional<Lift>> optional_lift_from_json(std::string_view text);
ReadResult<std::optional<Lift>> optional_lift_from_value(nlohmann::json&& value);
ReadResult<std::optional<Lift>> optional_lift_from_value_ref(const nlohmann::json& value);

// The exact compact texts that mission entries digest; the same bytes as the _to_json writers.
void reserve_write_compact(std::string& out, const Reserve& v);
void lift_write_compact(std::string& out, const Lift& v);
void photo_ref_write_compact(std::string& out, const PhotoRef& v);

}  // namespace qv::protocol::cahier_vt

// Compiled once, in reserve.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Reserve)
