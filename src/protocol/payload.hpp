#pragma once
// `Payload`: one replicated entity, its kind (EntityKind) and the record of that kind. Written as
// {"kind":…,"data":…}; read from an object (keys in any order, "data" before "kind" accepted, other keys
// skipped, the kind also as {"<kind>":null}) or from the array [kind, data].
//
// Alternative I of `Payload::data` is the record of EntityKind I. Kinds whose record type this build
// does not hold yet carry an `UnreadRecord`: the data kept as read (an object or an array, members in
// their order) and written back as it came. A family that brings its record type replaces its alias below
// with the type (declared with json_record), and its check in its kind's row.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cable/records.hpp"
#include "protocol/battery_test.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/common.hpp"
#include "protocol/entity_kind.hpp"
#include "protocol/fiche_travail.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"
#include "protocol/geo/records.hpp"
#include "protocol/maintenance.hpp"
#include "protocol/mission/records.hpp"
#include "protocol/map_feature.hpp"
#include "protocol/planning/event.hpp"
#include "protocol/project.hpp"
#include "protocol/project_document.hpp"

namespace qv::protocol {

// The record type names of the kinds, in kind order (used in read errors: "struct GeoPlan").
inline constexpr std::array<std::string_view, kEntityKindCount> kEntityRecordNames = {
    "Project",      "Sheet",          "GeoPlan",         "GeoSource",         "ProcedureSession",
    "CahierVt",     "CahierVtPhoto",  "Received",        "ProjectDocument",   "FicheAnomalie",
    "PlanningEvent", "MapFeature",    "BatteryTest",     "FicheMaintenance",  "MaintenanceSettings",
    "FicheVieCable", "CableSettings", "CableType",       "FicheTravail",      "Mission",
    "MissionSaisie",
};

// The data of a kind whose record type is not built yet: a record in object or array form, no key twice
// in the object form, kept with its members in their order.
template <EntityKind K>
struct UnreadRecord {
  static constexpr EntityKind kKind = K;
  qv::json::Content content;
  // Records compare by their fields, whatever the order their keys came in.
  bool operator==(const UnreadRecord& o) const {
    nlohmann::json a;
    nlohmann::json b;
    qv::json::detail::content_to_value(content, a);
    qv::json::detail::content_to_value(o.content, b);
    return qv::json::values_equal(a, b);
  }
};

using GeoPlan = geo::GeoPlan;
using GeoSource = geo::GeoSource;
using ProcedureSession = UnreadRecord<EntityKind::kProcedureSession>;
using CahierVt = cahier_vt::CahierVt;
using CahierVtPhoto = UnreadRecord<EntityKind::kCahierVtPhoto>;
using Received = cahier_vt::Received;
using FicheAnomalie = fiche_anomalie::FicheAnomalie;
using FicheVieCable = cable::FicheVieCable;
using CableSettings = cable::CableSettings;
using CableType = cable::CableType;
using Mission = mission::Mission;
using MissionSaisie = mission::MissionSaisie;

using PayloadData = std::variant<Project, Sheet, GeoPlan, GeoSource, ProcedureSession, CahierVt, CahierVtPhoto,
                                 Received, ProjectDocument, FicheAnomalie, PlanningEvent, MapFeature, BatteryTest,
                                 FicheMaintenance, MaintenanceSettings, FicheVieCable, CableSettings, CableType,
                                 FicheTravail, Mission, MissionSaisie>;
static_assert(std::variant_size_v<PayloadData> == kEntityKindCount);

struct Payload {
  PayloadData data;

  EntityKind kind() const { return static_cast<EntityKind>(data.index()); }
  std::string_view kind_name() const { return entity_kind_name(kind()); }
  std::size_t kind_position() const { return data.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&data);
  }

  bool operator==(const Payload&) const = default;
  static constexpr auto json_tagged() {
    return qv::json::tagged("Payload", "kind", "data", &Payload::data, kEntityKindNames);
  }
};

// Reading. The value readers take the value over (strings and trees are moved out of it).
ReadResult<Payload> payload_from_json(std::string_view text);
ReadResult<Payload> payload_from_value(nlohmann::json&& value);
// The data of a payload whose kind is known, by the reader of that kind's record.
ReadResult<Payload> read_payload_data(EntityKind kind, qv::json::Content&& data);
ReadResult<Payload> read_payload_data(EntityKind kind, nlohmann::json&& data);
ReadResult<Payload> read_payload_data(EntityKind kind, std::string_view data_text);

// Writing: {"kind":…,"data":…} appended to `out`; the value form (keys in ascending byte order), used to
// compare two payloads.
void payload_to_json(std::string& out, const Payload& payload);
std::string payload_to_json(const Payload& payload);
nlohmann::json payload_to_value(const Payload& payload);

}  // namespace qv::protocol

// Compiled once, in payload.cpp.
QV_JSON_COMPILED_APART(qv::protocol::Payload)

namespace qv::json {

template <qv::protocol::EntityKind K>
struct Codec<qv::protocol::UnreadRecord<K>> {
  static constexpr std::string_view kName = qv::protocol::kEntityRecordNames[static_cast<std::size_t>(K)];

  template <class S>
  static bool read(S& s, qv::protocol::UnreadRecord<K>& v) {
    Kind k = s.peek();
    if (k != Kind::kObject && k != Kind::kArray) return s.fail_type(msg::struct_expecting(kName));
    if (!s.buffer(v.content)) return false;
    if (k == Kind::kObject) {
      // Every record refuses a key given twice; free values below it keep their own rules.
      std::vector<std::string_view> keys;
      keys.reserve(v.content.members.size());
      for (const auto& m : v.content.members) keys.emplace_back(m.key);
      std::sort(keys.begin(), keys.end());
      auto twice = std::adjacent_find(keys.begin(), keys.end());
      if (twice != keys.end()) return s.fail_custom(msg::duplicate_field(*twice));
    }
    return true;
  }
  static void write(Out& o, const qv::protocol::UnreadRecord<K>& v) { write_content(o, v.content); }
  static nlohmann::json to_value(const qv::protocol::UnreadRecord<K>& v) {
    nlohmann::json out;
    detail::content_to_value(v.content, out);
    return out;
  }
};

}  // namespace qv::json
