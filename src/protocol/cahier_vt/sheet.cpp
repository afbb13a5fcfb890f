/*
 * Defines the JSON readers and writers of checklists, pointages and group sheet rows, and the
 * canonical forms, which forward to those same writers. A change to a record's JSON form therefore
 * reaches storage and fingerprints together.
 */
#include "protocol/cahier_vt/sheet.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(vt_operation, Operation)
QV_CAHIER_VT_RECORD_IO_DEFINE(vt_section, Section)
QV_CAHIER_VT_RECORD_IO_DEFINE(vt_record, Record)
QV_CAHIER_VT_RECORD_IO_DEFINE(installation_row, Installation)
QV_CAHIER_VT_LIST_IO_DEFINE(vt_operation, Operation)
QV_CAHIER_VT_LIST_IO_DEFINE(vt_section, Section)
QV_CAHIER_VT_LIST_IO_DEFINE(installation_row, Installation)

ReadResult<RecordMap> vt_records_from_value(const nlohmann::json& value) {
  return qv::json::from_value_ref<RecordMap>(value);
}

// Kept under its own name so that callers state that they need the canonical form.
nlohmann::json vt_operation_to_canonical_value(const Operation& v) { return vt_operation_to_value(v); }
void vt_operation_to_canonical_json(std::string& out, const Operation& v) { vt_operation_to_json(out, v); }
void vt_section_to_canonical_json(std::string& out, const Section& v) { vt_section_to_json(out, v); }
nlohmann::json vt_record_to_canonical_value(const Record& v) { return vt_record_to_value(v); }
void vt_record_to_canonical_json(std::string& out, const Record& v) { vt_record_to_json(out, v); }

bool vt_sections_equal(const std::vector<Section>& first, const std::vector<Section>& second) {
  // Order counts: the same two operations swapped within a section make the lists unequal.
  return first == second;
}

}  // namespace qv::protocol::cahier_vt

QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Installation)
QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Record)
