#pragma once
// Maintenance sheets and maintenance settings as replicated payloads (kinds `fiche_maintenance` and
// `maintenance_settings`), with their content checks. Pure functions of their arguments.
//
// A sheet document is a free JSON value: objects held as maps sorted by key bytes (a repeated key keeps
// its last value), written back compact in that order.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::protocol {

// The 20 sheet types, compared byte for byte.
inline constexpr std::array<std::string_view, 20> kMaintenanceSheetTypes = {
    "bsp",          "dbc",          "dcv",         "vcm",         "cmpt",
    "terre",        "lampes",       "dvl-pm",      "cdv-ite",     "annonce",
    "cdv-um71",     "decharges",    "isolement",   "alizet-mca",  "cdv-um71-cb",
    "batterie-scp", "alimentations", "batterie-scpeg-24v", "batterie-accu-in0476", "batterie-scp-scpe-scpeg",
};
bool is_maintenance_sheet_type(std::string_view type_id);

// Longest compact text of a sheet that replication accepts.
inline constexpr std::size_t kMaxFicheCompactBytes = 921'600;
inline constexpr std::size_t kMaxRepereChars = 80;

struct FicheMaintenance {
  nlohmann::json sheet;
  bool deleted = false;
  bool operator==(const FicheMaintenance& o) const {
    return deleted == o.deleted && qv::json::values_equal(sheet, o.sheet);
  }
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("FicheMaintenance", field("sheet", &FicheMaintenance::sheet),
                  field("deleted", &FicheMaintenance::deleted, kDefault | kOmitDefault));
  }
};

// Nothing when the payload is acceptable, else the lower-case phrase of the first rule that fails.
std::optional<std::string_view> validate_fiche_maintenance(const FicheMaintenance& fiche);
inline bool fiche_maintenance_is_valid(const FicheMaintenance& fiche) { return !validate_fiche_maintenance(fiche); }

// The deleted form: only the identity keys present in `sheet`, copied unchanged.
FicheMaintenance maintenance_sheet_tombstone(const nlohmann::json& sheet);

// The text of the key, or the empty text (absent, not text, sheet not an object).
std::string sheet_type_id(const nlohmann::json& sheet);
std::string sheet_poste_id(const nlohmann::json& sheet);
std::string sheet_repere(const nlohmann::json& sheet);
std::string sheet_created_by(const nlohmann::json& sheet);
std::string sheet_created_at(const nlohmann::json& sheet);

// Exactly 64 ASCII hexadecimal digits, either case.
bool is_logo_hash(std::string_view text);

// Text of at most 80 characters, no white space at either end, no control character.
bool is_valid_repere(std::string_view text);

struct MaintenanceSettings {
  std::optional<std::string> logo_hash;
  std::map<std::string, std::string> footers;
  bool operator==(const MaintenanceSettings&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("MaintenanceSettings", field("logoHash", &MaintenanceSettings::logo_hash, kDefault),
                  field("footers", &MaintenanceSettings::footers, kDefault | kOmitDefault));
  }
};

inline constexpr std::size_t kMaxFooters = 40;
inline constexpr std::size_t kMaxFooterKeyBytes = 40;
inline constexpr std::size_t kMaxFooterChars = 160;

bool validate_maintenance_settings(const MaintenanceSettings& settings);

// The fixed entity identifier of a project's settings: the project's 16 bytes exclusive-or
// "maintenance-sett". The rule is its own inverse.
qv::json::Uuid maintenance_settings_entity_id(const qv::json::Uuid& project_id);

}  // namespace qv::protocol

// Compiled once, in maintenance.cpp.
QV_JSON_COMPILED_APART(qv::protocol::FicheMaintenance)
QV_JSON_COMPILED_APART(qv::protocol::MaintenanceSettings)
