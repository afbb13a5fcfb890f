#pragma once
// The pieces of a VT sheet: the checklist (`Section`, rubriques, each an ordered list of `Operation`
// checks), the pointage of a check (`Record`, in a unit sheet's `records` and in a collaborative pointage
// statement) and the signed rows of a group sheet (`Installation`).
//
// The checklist `Operation` and `Section` live here, apart from the replication envelope's `Operation`
// and from procedure sections. Reading checks the JSON shape and kinds only; the sheet validation judges
// identifiers, lengths and dates. Maps keep their keys in ascending byte order and a key repeated in one
// JSON object keeps its later value; a field given twice is refused.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/cahier_vt/io.hpp"

namespace qv::protocol::cahier_vt {

// One check. Every key is always written, defaults included: the compact text of an operation enters
// the definition fingerprint of the collaborative acts, so any change of a field changes it.
struct Operation {
  std::string id;
  std::string label;
  bool value = false;       // a measure is to be recorded
  bool applicable = true;
  std::string tolerance;
  bool added = false;       // added by a user to a generic sheet
  bool operator==(const Operation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Operation", field("id", &Operation::id), field("label", &Operation::label),
                  field("value", &Operation::value, kDefault), field("applicable", &Operation::applicable, kDefault),
                  field("tolerance", &Operation::tolerance, kDefault), field("added", &Operation::added, kDefault));
  }
};

struct Section {
  std::string title;
  std::vector<Operation> operations;
  bool operator==(const Section&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Section", field("title", &Section::title), field("operations", &Section::operations));
  }
};

// The pointage of one check: the code ("C", "NC", "NA", a reserve citation such as "R12", or empty
// before any code), who pointed it and the stamp of the account that recorded it. Empty stamps and an
// absent lifted reserve are left out on writing.
struct Record {
  std::string value;
  std::string name;
  std::string date;
  std::string visa;
  std::string measure;
  std::string signed_by;
  std::string signed_name;
  std::string signed_at;
  std::optional<std::uint32_t> lifted_reserve;  // the reserve whose lift turned this pointage into "C"
  bool operator==(const Record&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Record", field("value", &Record::value), field("name", &Record::name),
                  field("date", &Record::date), field("visa", &Record::visa),
                  field("measure", &Record::measure, kLeftOutWhenEmpty),
                  field("signedBy", &Record::signed_by, kLeftOutWhenEmpty),
                  field("signedName", &Record::signed_name, kLeftOutWhenEmpty),
                  field("signedAt", &Record::signed_at, kLeftOutWhenEmpty),
                  field("liftedReserve", &Record::lifted_reserve, kLeftOutWhenEmpty));
  }
};

// Operation id → pointage, in ascending byte order of the ids.
using RecordMap = std::map<std::string, Record>;

// One row of a group sheet: a cell per operation of the generic sheet (operation id → text pointed),
// who pointed the row, the signing account's stamp and, cell by cell, the number of the reserve whose
// lift turned the cell into "C".
struct Installation {
  std::string id;
  std::string label;
  std::map<std::string, std::string> cells;
  std::string name;
  std::string date;
  std::string visa;
  std::string signed_by;
  std::string signed_name;
  std::string signed_at;
  std::map<std::string, std::uint32_t> lifted;
  bool operator==(const Installation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Installation", field("id", &Installation::id), field("label", &Installation::label),
                  field("cells", &Installation::cells), field("name", &Installation::name),
                  field("date", &Installation::date), field("visa", &Installation::visa),
                  field("signedBy", &Installation::signed_by, kLeftOutWhenEmpty),
                  field("signedName", &Installation::signed_name, kLeftOutWhenEmpty),
                  field("signedAt", &Installation::signed_at, kLeftOutWhenEmpty),
                  field("lifted", &Installation::lifted, kLeftOutWhenEmpty));
  }
};

QV_CAHIER_VT_RECORD_IO(vt_operation, Operation);
QV_CAHIER_VT_RECORD_IO(vt_section, Section);
QV_CAHIER_VT_RECORD_IO(vt_record, Record);
QV_CAHIER_VT_RECORD_IO(installation_row, Installation);
QV_CAHIER_VT_LIST_IO(vt_operation, Operation);
QV_CAHIER_VT_LIST_IO(vt_section, Section);
QV_CAHIER_VT_LIST_IO(installation_row, Installation);

// A sheet's `records` member: a JSON object whose values are pointages.
ReadResult<RecordMap> vt_records_from_value(const nlohmann::json& value);

// The canonical forms with which sheets are compared and fingerprinted. They are the forms of the
// writers above, byte for byte: one writer serves both, so the two can never drift apart.
nlohmann::json vt_operation_to_canonical_value(const Operation& v);
void vt_operation_to_canonical_json(std::string& out, const Operation& v);
void vt_section_to_canonical_json(std::string& out, const Section& v);
nlohmann::json vt_record_to_canonical_value(const Record& v);
void vt_record_to_canonical_json(std::string& out, const Record& v);

// Same length and, position by position, equal titles and equal operation lists.
bool vt_sections_equal(const std::vector<Section>& first, const std::vector<Section>& second);

}  // namespace qv::protocol::cahier_vt

// Compiled once, in sheet.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Installation)
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Record)
