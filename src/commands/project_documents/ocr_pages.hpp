#pragma once
// The prepared pages of a project's plan sources, kept in the project's analysis cache: "save" checks and
// stores one page within the project's cache budget, "inventory" lists the eligible sources with the pages
// already prepared for their current hash, "search" finds text blocks and "proof" gives one block back with
// its provenance. All run on the store's connection under the caller's store guard.

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/project_documents/ocr_page.hpp"
#include "database/sql/connection.hpp"
#include "domain/clock.hpp"

namespace qv::commands::project_documents {

inline constexpr std::string_view kPagesCacheFullMessage =
    "Cache de recherche du chantier plein (128 Mio). Les pages déjà préparées sont conservées.";
inline constexpr std::size_t kMaxPageJsonBytes = 1'048'576;
inline constexpr std::int64_t kProjectCacheBudget = 134'217'728;

// The source object {"id","name","hash","kind","size"} of an eligible plan source of the project: kind pdf,
// png, jpg or jpeg, referenced under its current hash by a live plan of the project.
Result<nlohmann::json> load_plan_source(database::Connection& conn, std::string_view project_id,
                                        std::string_view source_id, const Clock& clock = system_clock());

// {"saved": true, "extractionSha": …}
Result<nlohmann::json> save_ocr_page(database::Connection& conn, std::string_view project_id, const Page& page,
                                     const Clock& clock = system_clock());
// {"sources": […], "partial": …, "pipeline": "private-document-pages-1"}
Result<nlohmann::json> ocr_source_inventory(database::Connection& conn, std::string_view project_id,
                                            const Clock& clock = system_clock());
// {"items", "knownPages", "examined", "unpreparedSources", "partial", "limitations"}
Result<nlohmann::json> search_ocr_pages(database::Connection& conn, std::string_view project_id,
                                        std::string_view query, const Clock& clock = system_clock());
// {"source", "evidence", "partial"}
Result<nlohmann::json> ocr_block_proof(database::Connection& conn, std::string_view project_id,
                                       const ProofRequest& request, const Clock& clock = system_clock());

}  // namespace qv::commands::project_documents
