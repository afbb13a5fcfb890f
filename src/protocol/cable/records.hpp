#pragma once
// The records of a cable-life sheet: its two ends, sections, junction boxes, technical checks with their
// insulation matrix, interventions, the cable type it carries, the per-project cable settings, and the
// sheet itself. Reading checks only the JSON shape; the limits are the validation's (rules.hpp).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/closed_set.hpp"
#include "domain/json/json.hpp"

namespace qv::protocol::cable {

using qv::json::kDefault;
using qv::json::kOmitDefault;

// Cell key → measurement text, in ascending byte order of the keys ("10-1" before "2-1" before "T-1").
using InsulationMatrix = std::map<std::string, std::string>;

struct CableEnd {
  std::string centre;
  std::string connection;
  bool operator==(const CableEnd&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CableEnd", field("centre", &CableEnd::centre, kDefault),
                  field("connection", &CableEnd::connection, kDefault));
  }
};

struct Segment {
  std::string id;
  std::string lot;
  std::string manufacturer;
  std::optional<double> length_m;
  std::string connection;
  bool added = false;
  bool operator==(const Segment&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Segment", field("id", &Segment::id), field("lot", &Segment::lot, kDefault),
                  field("manufacturer", &Segment::manufacturer, kDefault),
                  field("lengthM", &Segment::length_m, kDefault),
                  field("connection", &Segment::connection, kDefault), field("added", &Segment::added, kDefault));
  }
};

struct Junction {
  std::string id;
  std::optional<double> pk_km;
  std::string manufacturer;
  std::string lot;
  std::string fitter;
  std::string entity;
  std::string date;
  bool added = false;
  bool operator==(const Junction&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Junction", field("id", &Junction::id), field("pkKm", &Junction::pk_km, kDefault),
                  field("manufacturer", &Junction::manufacturer, kDefault), field("lot", &Junction::lot, kDefault),
                  field("fitter", &Junction::fitter, kDefault), field("entity", &Junction::entity, kDefault),
                  field("date", &Junction::date, kDefault), field("added", &Junction::added, kDefault));
  }
};

struct TechnicalCheck {
  std::string id;
  std::string kind;
  std::string date;
  std::string temperature;
  std::string humidity;
  std::string continuity;
  std::string witness_pair;
  std::optional<double> insulation_wires_mohm;
  std::optional<double> insulation_earth_mohm;
  std::string agent;
  std::string entity;
  std::string observations;
  InsulationMatrix matrix;
  bool operator==(const TechnicalCheck&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("TechnicalCheck", field("id", &TechnicalCheck::id), field("kind", &TechnicalCheck::kind),
                  field("date", &TechnicalCheck::date, kDefault),
                  field("temperature", &TechnicalCheck::temperature, kDefault),
                  field("humidity", &TechnicalCheck::humidity, kDefault),
                  field("continuity", &TechnicalCheck::continuity, kDefault),
                  field("witnessPair", &TechnicalCheck::witness_pair, kDefault),
                  field("insulationWiresMohm", &TechnicalCheck::insulation_wires_mohm, kDefault),
                  field("insulationEarthMohm", &TechnicalCheck::insulation_earth_mohm, kDefault),
                  field("agent", &TechnicalCheck::agent, kDefault), field("entity", &TechnicalCheck::entity, kDefault),
                  field("observations", &TechnicalCheck::observations, kDefault),
                  field("matrix", &TechnicalCheck::matrix, kDefault | kOmitDefault));
  }
};

struct CableEvent {
  std::string id;
  std::string kind;
  std::string date;
  std::string description;
  std::string agent;
  std::string entity;
  bool operator==(const CableEvent&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CableEvent", field("id", &CableEvent::id), field("kind", &CableEvent::kind),
                  field("date", &CableEvent::date, kDefault),
                  field("description", &CableEvent::description, kDefault),
                  field("agent", &CableEvent::agent, kDefault), field("entity", &CableEvent::entity, kDefault));
  }
};

struct CableType {
  std::string id;
  std::string name;
  std::string kind;  // "paire", "quarte" or "conducteur" once valid
  std::uint16_t count = 0;
  std::optional<double> section_mm2;
  std::string symbol;
  bool deleted = false;
  bool operator==(const CableType&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CableType", field("id", &CableType::id, kDefault), field("name", &CableType::name),
                  field("kind", &CableType::kind), field("count", &CableType::count),
                  field("sectionMm2", &CableType::section_mm2, kDefault),
                  field("symbol", &CableType::symbol, kDefault),
                  field("deleted", &CableType::deleted, kDefault | kOmitDefault));
  }
};

struct CableSettings {
  std::string line_from;
  std::string line_to;
  std::string station;
  std::string establishment;
  std::string schema;
  std::string origin_connection;
  std::string destination_connection;
  std::string temperature;
  std::string humidity;
  std::string continuity;
  std::string witness_pair;
  std::string agent;
  std::string entity;
  bool operator==(const CableSettings&) const = default;
  // The thirteen texts in declared order.
  std::array<const std::string*, 13> texts() const {
    return {&line_from,   &line_to,  &station,    &establishment, &schema, &origin_connection, &destination_connection,
            &temperature, &humidity, &continuity, &witness_pair,  &agent,  &entity};
  }
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CableSettings", field("lineFrom", &CableSettings::line_from, kDefault),
                  field("lineTo", &CableSettings::line_to, kDefault),
                  field("station", &CableSettings::station, kDefault),
                  field("establishment", &CableSettings::establishment, kDefault),
                  field("schema", &CableSettings::schema, kDefault),
                  field("originConnection", &CableSettings::origin_connection, kDefault),
                  field("destinationConnection", &CableSettings::destination_connection, kDefault),
                  field("temperature", &CableSettings::temperature, kDefault),
                  field("humidity", &CableSettings::humidity, kDefault),
                  field("continuity", &CableSettings::continuity, kDefault),
                  field("witnessPair", &CableSettings::witness_pair, kDefault),
                  field("agent", &CableSettings::agent, kDefault), field("entity", &CableSettings::entity, kDefault));
  }
};

// The states of a cable; the sheet keeps the word, the rules read it once into this.
enum class CableState : std::uint8_t { kInService, kNew };
inline constexpr std::array<std::string_view, 2> kCableStateWords = {"en_service", "neuf"};
constexpr std::optional<CableState> cable_state(std::string_view word) {
  return word_in<CableState>(word, kCableStateWords);
}

struct FicheVieCable {
  std::string name;
  std::string poste_id;
  std::string poste;
  std::string centre_id;
  std::string centre;
  std::string sheet_number;
  std::optional<CableType> cable_type;
  std::optional<double> length_m;
  std::string track;
  std::optional<double> pk_km;
  std::string state;
  std::string laid_on;
  std::string schema;
  CableEnd origin;
  CableEnd destination;
  std::vector<Segment> segments;
  std::vector<Junction> junctions;
  std::vector<TechnicalCheck> checks;
  std::vector<CableEvent> events;
  std::string observations;
  std::string created_by;
  std::string created_at;
  std::string updated_by;
  std::string updated_at;
  bool deleted = false;
  bool operator==(const FicheVieCable&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    using F = FicheVieCable;
    return record("FicheVieCable", field("name", &F::name), field("posteId", &F::poste_id, kDefault | kOmitDefault),
                  field("poste", &F::poste, kDefault | kOmitDefault),
                  field("centreId", &F::centre_id, kDefault | kOmitDefault),
                  field("centre", &F::centre, kDefault | kOmitDefault),
                  field("sheetNumber", &F::sheet_number, kDefault), field("cableType", &F::cable_type, kDefault),
                  field("lengthM", &F::length_m, kDefault), field("track", &F::track, kDefault),
                  field("pkKm", &F::pk_km, kDefault), field("state", &F::state),
                  field("laidOn", &F::laid_on, kDefault), field("schema", &F::schema, kDefault),
                  field("origin", &F::origin, kDefault), field("destination", &F::destination, kDefault),
                  field("segments", &F::segments, kDefault), field("junctions", &F::junctions, kDefault),
                  field("checks", &F::checks, kDefault), field("events", &F::events, kDefault),
                  field("observations", &F::observations, kDefault), field("createdBy", &F::created_by, kDefault),
                  field("createdAt", &F::created_at, kDefault), field("updatedBy", &F::updated_by, kDefault),
                  field("updatedAt", &F::updated_at, kDefault),
                  field("deleted", &F::deleted, kDefault | kOmitDefault));
  }
};

// ---- Cable types ----------------------------------------------------------------------------------

// Conductors per group of a wire kind ("paire" 2, "quarte" 4, "conducteur" 1); none for another word.
std::optional<unsigned> conductors_per_group(std::string_view kind);

// None when valid, else the fixed message of the first failing check.
std::optional<std::string_view> validate_cable_type(const CableType& type);

// Valid, and an id that is not blank and carries no surrounding white space.
bool is_replicable_cable_type(const CableType& type);

// The entity id of a catalogue type replicated into a project: the first 16 bytes of
// SHA-256("quentrovia-cable-type:" + project + ":" + type id), no version or variant bits.
qv::json::Uuid cable_type_entity_id(const qv::json::Uuid& project_id, std::string_view cable_type_id);

// The 17 types the catalogue starts with, in insertion order.
std::span<const CableType> seeded_cable_types();

// Lines of the insulation sheet a type needs: its count, doubled for quads (held at 65535).
std::uint32_t element_count(const CableType& type);

// ---- Insulation matrix cells and readings ---------------------------------------------------------

struct MatrixCell {
  std::uint16_t first = 0;  // 0 stands for earth ("T")
  std::uint16_t second = 0;
  bool operator==(const MatrixCell&) const = default;
};

struct MatrixReading {
  enum class Kind : std::uint8_t { kMeasured, kAboveCalibre, kInvalid };
  Kind kind = Kind::kInvalid;
  double value = 0.0;
  bool operator==(const MatrixReading&) const = default;
};

inline constexpr double kMaxInsulationMohm = 1'000'000'000.0;

// "i-j" with 1 <= j < i, or "T-n" with n >= 1; each number an optional "+" and ASCII digits up to 65535.
std::optional<MatrixCell> parse_matrix_key(std::string_view key);
// "{second}/terre", "{first}/{second}", or the key itself when refused.
std::string matrix_cell_label(std::string_view key);
// Megohms with a comma or a point, spaces ignored, at most 1,000,000,000; a leading ">" marks a reading
// beyond the calibre.
MatrixReading parse_matrix_value(std::string_view value);

}  // namespace qv::protocol::cable

// Compiled once, in records.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cable::FicheVieCable)
QV_JSON_COMPILED_APART(qv::protocol::cable::CableSettings)
QV_JSON_COMPILED_APART(qv::protocol::cable::CableType)
