#pragma once
// The short description of one procedure revision that the library's catalogue items carry under
// "document": proof that a downloaded document is the revision the signed catalogue announces.

#include <nlohmann/json_fwd.hpp>

#include "reference_protocol/procedure/document.hpp"

namespace qv::reference_protocol::procedure {

// The nine members "effectiveAt" (null when none), "family", "procedureId", "reference", "revisionId",
// "schemaVersion" (always the unsigned integer 1), "sections" (always empty), "title", "version".
nlohmann::json procedure_metadata_json(const Document& document);

// Whether a catalogue item's "document" (null when the item has none) is exactly the document's metadata:
// structural equality, members in any order, number kinds kept apart (1.0 is not 1).
bool procedure_metadata_matches(const Document& document, const nlohmann::json& item_document);

}  // namespace qv::reference_protocol::procedure
