#pragma once
// `Fiche`: one sheet of a VT book, a generic sheet of pièce 3 or a VT sheet of pièce 4, with the
// `Material` entries of a relevé sheet. Which parts a sheet may fill depends on its `kind` ("unit":
// sections and records; "group": installations and a generic sheet; "releve": material; "generic":
// sections); the readers take any kind and any content, the sheet validation judges them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/closed_set.hpp"
#include "protocol/cahier_vt/header.hpp"
#include "protocol/cahier_vt/io.hpp"
#include "protocol/cahier_vt/sheet.hpp"

namespace qv::protocol::cahier_vt {

// Sixteen texts: the first twelve required (possibly empty), the last four empty when absent and left
// out when empty.
struct Material {
  std::string id;
  std::string designation;
  std::string symbol;
  std::string maker;
  std::string series_letter;
  std::string series_number;
  std::string manufactured;
  std::string function_date;
  std::string function;
  std::string line;
  std::string pk;
  std::string repere;
  std::string ns1_marker;
  std::string origin;
  std::string scan;
  std::string scan_source;  // empty, "carton" or "relais"
  bool operator==(const Material&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Material", field("id", &Material::id), field("designation", &Material::designation),
                  field("symbol", &Material::symbol), field("maker", &Material::maker),
                  field("seriesLetter", &Material::series_letter), field("seriesNumber", &Material::series_number),
                  field("manufactured", &Material::manufactured), field("functionDate", &Material::function_date),
                  field("function", &Material::function), field("line", &Material::line), field("pk", &Material::pk),
                  field("repere", &Material::repere), field("ns1Marker", &Material::ns1_marker, kLeftOutWhenEmpty),
                  field("origin", &Material::origin, kLeftOutWhenEmpty),
                  field("scan", &Material::scan, kLeftOutWhenEmpty),
                  field("scanSource", &Material::scan_source, kLeftOutWhenEmpty));
  }
};

// The kinds of a sheet. The record keeps the word as written; the rules read it once into this (none: a word
// outside the set), so that every decision on it is a checked switch.
enum class FicheKind : std::uint8_t { kUnit, kGroup, kReleve, kGeneric };
inline constexpr std::array<std::string_view, 4> kFicheKindWords = {"unit", "group", "releve", "generic"};

constexpr std::optional<FicheKind> fiche_kind(std::string_view word) {
  return word_in<FicheKind>(word, kFicheKindWords);
}

// Nineteen fields; the first five required, the others take their defaults when absent (also when cut off
// the end of the array form). Only `genericId` and `approval` take null. `sections`, `records`,
// `installations` and `material` are written even when empty; `genericId` is written as null when
// absent; `createdBy` and `centre` are left out when empty and `approval` when absent.
struct Fiche {
  std::string id;
  std::string kind;
  std::uint32_t template_ = 0;
  std::string template_title;
  std::string identification;
  std::optional<std::string> generic_id;
  std::vector<Section> sections;
  RecordMap records;
  std::vector<Installation> installations;
  std::vector<Material> material;
  std::string material_kind;
  std::string observations;
  bool controls_company = false;
  bool controls_moe = false;
  std::string planned_date;
  std::string done_date;
  std::string created_by;
  std::string centre;
  std::optional<Signatory> approval;
  bool operator==(const Fiche&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Fiche", field("id", &Fiche::id), field("kind", &Fiche::kind), field("template", &Fiche::template_),
                  field("templateTitle", &Fiche::template_title), field("identification", &Fiche::identification),
                  field("genericId", &Fiche::generic_id, kDefault), field("sections", &Fiche::sections, kDefault),
                  field("records", &Fiche::records, kDefault), field("installations", &Fiche::installations, kDefault),
                  field("material", &Fiche::material, kDefault), field("materialKind", &Fiche::material_kind, kDefault),
                  field("observations", &Fiche::observations, kDefault),
                  field("controlsCompany", &Fiche::controls_company, kDefault),
                  field("controlsMoe", &Fiche::controls_moe, kDefault),
                  field("plannedDate", &Fiche::planned_date, kDefault), field("doneDate", &Fiche::done_date, kDefault),
                  field("createdBy", &Fiche::created_by, kLeftOutWhenEmpty),
                  field("centre", &Fiche::centre, kLeftOutWhenEmpty),
                  field("approval", &Fiche::approval, kLeftOutWhenEmpty));
  }
};

QV_CAHIER_VT_RECORD_IO(material, Material);
QV_CAHIER_VT_RECORD_IO(fiche_vt, Fiche);
QV_CAHIER_VT_LIST_IO(material, Material);
QV_CAHIER_VT_LIST_IO(fiche_vt, Fiche);

// The canonical value of a sheet with which missions compare a sheet between two versions of a book, and
// of one material entry: the value writers' members, compared by value.
nlohmann::json fiche_serialize_canonical(const Fiche& v);
nlohmann::json material_to_value_canonical(const Material& v);

// The exact compact texts that mission entries digest; the same bytes as the _to_json writers.
void fiche_write_compact(std::string& out, const Fiche& v);
void material_write_compact(std::string& out, const Material& v);

}  // namespace qv::protocol::cahier_vt

// Compiled once, in fiche.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Fiche)
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Material)
