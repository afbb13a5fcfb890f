#pragma once
// `MapFeature`: one item drawn on a project's map (an area "zone", or a located "poste", "acces", "repere"
// or "signal"), its validation and the rules of who may change it. The record carries neither its
// identifier, nor its project, nor its revision: those live in the `map_features` row and in the envelope.
//
// JSON: object form with the nine keys (unknown and repeated keys refused, null refused everywhere) or
// the array of the nine values in declared order (7 to 9 elements); a point is [longitude, latitude].
// Writers: qv::json::to_json (compact, declared key order, every key written) and qv::json::to_value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/json/json.hpp"

namespace qv::protocol {

// A point: longitude, then latitude, in degrees.
using MapPoint = std::array<double, 2>;

struct MapFeature {
  std::string kind;
  std::string title;
  std::string notes;
  std::vector<MapPoint> coordinates;
  bool deleted = false;
  std::string created_by;
  std::string created_at;
  std::string updated_by;
  std::string updated_at;

  bool operator==(const MapFeature&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("MapFeature", field("kind", &MapFeature::kind), field("title", &MapFeature::title),
                  field("notes", &MapFeature::notes, kDefault), field("coordinates", &MapFeature::coordinates),
                  field("deleted", &MapFeature::deleted, kDefault), field("createdBy", &MapFeature::created_by),
                  field("createdAt", &MapFeature::created_at), field("updatedBy", &MapFeature::updated_by, kDefault),
                  field("updatedAt", &MapFeature::updated_at, kDefault));
  }
};

// Validation phrases (the first failing step is answered).
inline constexpr std::string_view kMapUnknownKind = "type inconnu";
inline constexpr std::string_view kMapBadText = "nom ou notes invalides";
inline constexpr std::string_view kMapBadCoordinates = "coordonnées invalides";
inline constexpr std::string_view kMapNoArea = "zone sans surface";
inline constexpr std::string_view kMapBadAuthorship = "auteur ou date invalide";

// Refusal codes of the rules.
inline constexpr std::string_view kMapInvalid = "map_invalid";
inline constexpr std::string_view kMapManagerRequired = "map_manager_required";
inline constexpr std::string_view kMapInvalidCreation = "map_invalid_creation";
inline constexpr std::string_view kMapIdentityImmutable = "map_identity_immutable";
inline constexpr std::string_view kMapDeleted = "map_deleted";

inline constexpr std::size_t kMapTitleMaxBytes = 300;
inline constexpr std::size_t kMapNotesMaxBytes = 8000;
inline constexpr std::size_t kMapZoneMinPoints = 3;
inline constexpr std::size_t kMapZoneMaxPoints = 200;
inline constexpr std::size_t kMapAuthorMaxBytes = 100;
inline constexpr double kMapLatitudeLimit = 85.0;
inline constexpr double kMapLongitudeLimit = 180.0;
inline constexpr double kMapMinAreaSum = 1e-12;

// Twice the signed plane area of the ring, in square degrees (the ring closes implicitly).
double map_zone_area_sum(const std::vector<MapPoint>& ring);

// Nothing when the record is valid, else the phrase of its first failing check.
std::optional<std::string_view> validate_map_feature(const MapFeature& feature);

// Nothing when `actor`, holding the project role code `role` (0 agent, 1 VT manager, 2 organisation
// manager), may store `next` over `previous` (none for a creation); else a refusal code.
std::optional<std::string_view> authorize_map_feature(const MapFeature& next, const MapFeature* previous,
                                                      std::string_view actor, std::int64_t role);

}  // namespace qv::protocol

// Compiled once, in map_feature.cpp.
QV_JSON_COMPILED_APART(qv::protocol::MapFeature)
