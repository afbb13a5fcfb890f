#pragma once
// Two readers of stored text lists, all or nothing: every text is read, or the caller gets one AppError
// and no partial result. The conflict resolution of the business sync engine maps the operations it
// supersedes to the one replacing them; the reference library reads the payloads of NS1 rows.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/app_error.hpp"
#include "domain/json/uuid.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::fiches_anomalie {

// Each identifier (any of the four UUID text forms) mapped to `replacing`; a text that is no UUID is
// Validation "Données de synchronisation invalides ; saisie conservée.".
Result<std::map<qv::json::Uuid, qv::json::Uuid>> superseded_operation_map(std::vector<std::string> ids,
                                                                          qv::json::Uuid replacing);

// Each row's payload read from its text as one JSON value of any kind; a text that is not exactly one
// value is Storage with the documentary storage message.
Result<std::vector<reference_protocol::Ns1Row>> read_ns1_row_payloads(
    std::vector<std::pair<reference_protocol::Ns1Row, std::string>> rows);

}  // namespace qv::commands::fiches_anomalie
