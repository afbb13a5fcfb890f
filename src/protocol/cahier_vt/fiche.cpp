/*
 * Generates the JSON reading and writing of sheets and material entries, and forwards the
 * canonical and compact functions to those same writers.
 */
#include "protocol/cahier_vt/fiche.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(material, Material)
QV_CAHIER_VT_RECORD_IO_DEFINE(fiche_vt, Fiche)
QV_CAHIER_VT_LIST_IO_DEFINE(material, Material)
QV_CAHIER_VT_LIST_IO_DEFINE(fiche_vt, Fiche)

nlohmann::json fiche_serialize_canonical(const Fiche& v) { return fiche_vt_to_value(v); }
nlohmann::json material_to_value_canonical(const Material& v) { return material_to_value(v); }

// Mission entries digest these bytes, so a reordered field or a changed omission flag in
// `json_record` changes the digests.
void fiche_write_compact(std::string& out, const Fiche& v) { fiche_vt_to_json(out, v); }
void material_write_compact(std::string& out, const Material& v) { material_to_json(out, v); }

}  // namespace qv::protocol::cahier_vt

QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Fiche)
QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Material)
