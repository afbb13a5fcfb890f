/*
 * Checks a map feature on its own, then decides whether an actor may store it over the previous
 * version. authorize_map_feature runs validate_map_feature first, so its later comparisons work on
 * a well-formed record, and it reduces every validation phrase to one refusal code. The functions
 * keep no state.
 */
#include "protocol/map_feature.hpp"

#include "domain/json/compile_apart.hpp"

#include <cmath>

#include "domain/text.hpp"
#include "domain/time.hpp"

namespace qv::protocol {
namespace {

bool is_known_kind(std::string_view kind) {
  return kind == "zone" || kind == "poste" || kind == "acces" || kind == "repere" || kind == "signal";
}

using qv::text::has_nul;

bool author_ok(std::string_view s) { return !s.empty() && s.size() <= kMapAuthorMaxBytes && !has_nul(s); }

// Both limits are inclusive; NaN and infinities are refused.
bool point_ok(const MapPoint& p) {
  return std::isfinite(p[0]) && std::fabs(p[0]) <= kMapLongitudeLimit && std::isfinite(p[1]) &&
         std::fabs(p[1]) <= kMapLatitudeLimit;
}

}  // namespace

// The modulo pairs the last point with the first. The square (0,0), (1,0), (1,1), (0,1) gives
// 0+1+1+0 = 2, and -2 when listed in reverse.
double map_zone_area_sum(const std::vector<MapPoint>& ring) {
  double sum = 0.0;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const MapPoint& a = ring[i];
    const MapPoint& b = ring[(i + 1) % n];
    sum += a[0] * b[1] - a[1] * b[0];
  }
  return sum;
}

std::optional<std::string_view> validate_map_feature(const MapFeature& f) {
  if (!is_known_kind(f.kind)) return kMapUnknownKind;
  if (!text::is_non_blank(f.title) || f.title.size() > kMapTitleMaxBytes || f.notes.size() > kMapNotesMaxBytes ||
      has_nul(f.title) || has_nul(f.notes))
    return kMapBadText;
  const bool zone = f.kind == "zone";
  const std::size_t n = f.coordinates.size();
  if (zone ? (n < kMapZoneMinPoints || n > kMapZoneMaxPoints) : n != 1) return kMapBadCoordinates;
  for (const MapPoint& p : f.coordinates)
    if (!point_ok(p)) return kMapBadCoordinates;
  // The absolute value accepts either drawing direction. Crossing lobes can cancel out: (0,0),
  // (1,1), (1,0), (0,1) sums to 0-1+1+0 = 0 and is refused.
  if (zone && !(std::fabs(map_zone_area_sum(f.coordinates)) >= kMapMinAreaSum)) return kMapNoArea;
  if (!author_ok(f.created_by) || !author_ok(f.updated_by)) return kMapBadAuthorship;
  if (!time::parse_rfc3339_seconds(f.created_at) || !time::parse_rfc3339_seconds(f.updated_at))
    return kMapBadAuthorship;
  return std::nullopt;
}

std::optional<std::string_view> authorize_map_feature(const MapFeature& next, const MapFeature* previous,
                                                      std::string_view actor, std::int64_t role) {
  if (validate_map_feature(next)) return kMapInvalid;
  if (role == 0) return kMapManagerRequired;
  if (next.updated_by != actor) return kMapInvalidCreation;
  if (previous) {
    if (next.created_by != previous->created_by || next.created_at != previous->created_at)
      return kMapIdentityImmutable;
    if (!previous->deleted) return std::nullopt;
    // Deletion is final: only a record equal in every field passes, so repeating the same write
    // still succeeds.
    return next == *previous ? std::nullopt : std::optional<std::string_view>(kMapDeleted);
  }
  if (next.created_by == actor && !next.deleted) return std::nullopt;
  return kMapInvalidCreation;
}

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::MapFeature)
