/*
 * Builds a document's short JSON description and tests a catalogue item against it by building
 * that description afresh, so writing and checking share one member list. Any member added here
 * also becomes required in the items compared.
 */
#include "reference_protocol/procedure/metadata.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "domain/json/write.hpp"

namespace qv::reference_protocol::procedure {

nlohmann::json procedure_metadata_json(const Document& document) {
  nlohmann::json out = nlohmann::json::object();
  out["schemaVersion"] = std::uint64_t{1};
  out["procedureId"] = document.procedure_id;
  out["revisionId"] = document.revision_id;
  out["reference"] = document.reference;
  out["title"] = document.title;
  out["version"] = document.version;
  out["family"] = document.family;
  out["effectiveAt"] = document.effective_at ? nlohmann::json(*document.effective_at) : nlohmann::json(nullptr);
  out["sections"] = nlohmann::json::array();
  return out;
}

// An item holding null is compared with an object, so it never matches.
bool procedure_metadata_matches(const Document& document, const nlohmann::json& item_document) {
  return qv::json::values_equal(procedure_metadata_json(document), item_document);
}

}  // namespace qv::reference_protocol::procedure
