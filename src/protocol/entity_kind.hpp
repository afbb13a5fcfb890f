#pragma once
// The replicated entity kinds: their wire names (the payload's "kind", the kind column of the replication
// tables) in their fixed order, which is also the order in which error messages list them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::protocol {

enum class EntityKind : std::uint8_t {
  kProject,
  kSheet,
  kGeoPlan,
  kGeoSource,
  kProcedureSession,
  kCahierVt,
  kCahierVtPhoto,
  kCahierVtAct,
  kProjectDocument,
  kFicheAnomalie,
  kPlanningEvent,
  kMapFeature,
  kBatteryTest,
  kFicheMaintenance,
  kMaintenanceSettings,
  kFicheVieCable,
  kCableSettings,
  kCableType,
  kFicheTravail,
  kMission,
  kMissionSaisie,
};

inline constexpr std::size_t kEntityKindCount = 21;

inline constexpr std::array<std::string_view, kEntityKindCount> kEntityKindNames = {
    "project",           "sheet",           "geo_plan",       "geo_source",           "procedure_session",
    "cahier_vt",         "cahier_vt_photo", "cahier_vt_act",  "project_document",     "fiche_anomalie",
    "planning_event",    "map_feature",     "battery_test",   "fiche_maintenance",    "maintenance_settings",
    "fiche_vie_cable",   "cable_settings",  "cable_type",     "fiche_travail",        "mission",
    "mission_saisie",
};

constexpr std::string_view entity_kind_name(EntityKind kind) { return kEntityKindNames[static_cast<std::size_t>(kind)]; }
constexpr std::size_t entity_kind_position(EntityKind kind) { return static_cast<std::size_t>(kind); }

// Exact byte comparison with the 21 wire names: no trimming, no case folding.
std::optional<EntityKind> entity_kind_from_name(std::string_view name);

}  // namespace qv::protocol
