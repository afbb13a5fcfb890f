#include "protocol/validity.hpp"

#include <unordered_map>

#include "domain/text.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/photo.hpp"
#include "protocol/cable/rules.hpp"
#include "protocol/cahier_vt/validation.hpp"
#include "protocol/mission/rules.hpp"
#include "protocol/planning/rules.hpp"
#include "protocol/fiche_anomalie/rules.hpp"
#include "protocol/geo/records.hpp"

namespace qv::protocol {
using time::is_calendar_date;
using time::read_calendar_date;
namespace {

using qv::text::is_non_blank;

constexpr std::size_t kMaxProjectNameBytes = 200;
constexpr std::size_t kMaxProjectNumberBytes = 100;
constexpr std::size_t kMaxCompanyNameBytes = 200;
constexpr std::size_t kMaxSheetTitleBytes = 500;
constexpr std::size_t kMaxSheetTimeBytes = 64;
constexpr std::size_t kMaxReceivedAtBytes = 64;
constexpr std::size_t kMaxRecords = 1000;

constexpr std::size_t kMaxTextMapEntries = 2048;
constexpr std::size_t kMaxTextMapKeyBytes = 128;
constexpr std::size_t kMaxTextMapValueBytes = 16000;
constexpr std::size_t kMaxFieldEntries = 40;
constexpr std::size_t kMaxFieldKeyBytes = 64;
constexpr std::size_t kMaxFieldValueBytes = 4000;

using qv::text::has_nul;

bool entries_within(const TextMap& map, std::size_t max_entries, std::size_t max_key, std::size_t max_value) {
  if (map.size() > max_entries) return false;
  for (const auto& [key, value] : map) {
    if (key.empty() || key.size() > max_key || value.size() > max_value) return false;
    if (has_nul(key) || has_nul(value)) return false;
  }
  return true;
}

bool sheet_is_valid(const Sheet& sheet) {
  if (sheet.deleted && sheet.version) return false;
  if (!is_non_blank(sheet.title) || sheet.title.size() > kMaxSheetTitleBytes) return false;
  if (!text_map_is_valid(sheet.inputs)) return false;
  if (sheet.completed_at && sheet.completed_at->size() > kMaxSheetTimeBytes) return false;
  if (sheet.version && sheet.version->created_at.size() > kMaxSheetTimeBytes) return false;
  return true;
}

bool project_is_valid(const Project& project) {
  if (!is_non_blank(project.name) || project.name.size() > kMaxProjectNameBytes) return false;
  if (!is_non_blank(project.number) || project.number.size() > kMaxProjectNumberBytes) return false;
  if (!project_status(project.status)) return false;
  if (!dated_fields_are_valid(project.details)) return false;
  if (!validate_project_records(project)) return false;
  if (project.company &&
      (!is_non_blank(project.company->name) || project.company->name.size() > kMaxCompanyNameBytes)) {
    return false;
  }
  return true;
}

}  // namespace


bool text_map_is_valid(const TextMap& map) {
  return entries_within(map, kMaxTextMapEntries, kMaxTextMapKeyBytes, kMaxTextMapValueBytes);
}

bool dated_fields_are_valid(const TextMap& map) {
  if (!entries_within(map, kMaxFieldEntries, kMaxFieldKeyBytes, kMaxFieldValueBytes)) return false;
  static const std::string kDateKeys[] = {"startDate", "endDate", "date", "installedAt"};
  for (const auto& key : kDateKeys) {
    auto it = map.find(key);
    if (it != map.end() && !it->second.empty() && !is_calendar_date(it->second)) return false;
  }
  auto start = map.find(kDateKeys[0]);
  auto end = map.find(kDateKeys[1]);
  if (start != map.end() && end != map.end() && !start->second.empty() && !end->second.empty()) {
    // Both read as dates above. Compared as dates: for the zero-padded form this is the byte-wise order,
    // and a month or day written with one digit ("2024-9-30") still sorts where it belongs.
    if (*read_calendar_date(start->second) > *read_calendar_date(end->second)) return false;
  }
  return true;
}

bool validate_project_records(const Project& project) {
  const auto& records = project.records;
  if (records.size() > kMaxRecords) return false;
  std::unordered_map<Uuid, const ProjectRecord*, UuidHash> seen;
  seen.reserve(records.size());
  auto earlier = [&](const Uuid& id, std::string_view kind) -> const ProjectRecord* {
    auto it = seen.find(id);
    return it != seen.end() && it->second->kind == kind ? it->second : nullptr;
  };
  for (const auto& record : records) {
    if (!dated_fields_are_valid(record.fields)) return false;
    if (seen.contains(record.id)) return false;
    static const std::string kName = "name";
    auto name = record.fields.find(kName);
    if (name == record.fields.end() || !is_non_blank(name->second)) return false;
    const auto& kind = record.kind;
    if (kind == "site") {
      if (record.parent_id) return false;
    } else if (kind == "installation") {
      if (record.parent_id && !earlier(*record.parent_id, "site")) return false;
    } else if (kind == "equipment") {
      if (!record.parent_id || !earlier(*record.parent_id, "installation")) return false;
    } else if (kind == "intervention") {
      if (record.parent_id && !earlier(*record.parent_id, "installation")) return false;
    } else {
      return false;
    }
    if (record.equipment_id) {
      if (kind != "intervention") return false;
      const ProjectRecord* equipment = earlier(*record.equipment_id, "equipment");
      if (!equipment || equipment->parent_id != record.parent_id) return false;
    }
    seen.emplace(record.id, &record);
  }
  return true;
}

bool payload_is_valid(const Payload& payload) {
  if (const auto* project = payload.get_if<Project>()) return project_is_valid(*project);
  if (const auto* sheet = payload.get_if<Sheet>()) return sheet_is_valid(*sheet);
  if (const auto* feature = payload.get_if<MapFeature>()) return !validate_map_feature(*feature);
  if (const auto* book = payload.get_if<CahierVt>()) return cahier_vt::is_valid_cahier_vt(*book);
  if (const auto* act = payload.get_if<Received>())
    return cahier_vt::validate_vt_act_shape(act->event) && act->received_at.size() <= kMaxReceivedAtBytes;
  if (const auto* photo = payload.get_if<CahierVtPhoto>()) {
    qv::json::Content content = photo->content;
    auto record = cahier_vt::cahier_vt_photo_from_content(std::move(content));
    return record && cahier_vt::validate_cahier_photo(*record);
  }
  if (const auto* fiche = payload.get_if<FicheMaintenance>()) return fiche_maintenance_is_valid(*fiche);
  if (const auto* settings = payload.get_if<MaintenanceSettings>()) return validate_maintenance_settings(*settings);
  if (const auto* event = payload.get_if<PlanningEvent>()) return !validate_planning_event(*event);
  if (const auto* fa = payload.get_if<FicheAnomalie>()) return fiche_anomalie::fiche_anomalie_is_valid(*fa);
  if (const auto* sheet = payload.get_if<FicheVieCable>()) return cable::is_valid_cable_sheet(*sheet);
  if (const auto* settings = payload.get_if<CableSettings>()) return !cable::validate_cable_settings(*settings);
  if (const auto* type = payload.get_if<CableType>()) return cable::is_replicable_cable_type(*type);
  if (const auto* test = payload.get_if<BatteryTest>()) return battery_test_is_valid(*test);
  if (const auto* document = payload.get_if<ProjectDocument>()) return validate_project_document(*document);
  if (const auto* plan = payload.get_if<GeoPlan>()) return geo::validate_geo_plan(plan->document);
  if (const auto* chunk = payload.get_if<GeoSource>()) return geo::validate_geo_source_chunk(*chunk);
  if (const auto* sheet = payload.get_if<FicheTravail>()) return validate_work_sheet(*sheet);
  if (const auto* m = payload.get_if<Mission>()) return mission::validate_mission(*m);
  if (const auto* s = payload.get_if<MissionSaisie>()) return mission::validate_mission_saisie(*s);
  // The other families bring their own checks with their record types.
  return false;
}

}  // namespace qv::protocol
