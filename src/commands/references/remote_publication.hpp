#pragma once
// Preparing a publication of the local library edits: the differential catalogue (the installed one with the
// local drafts and NS1 publications merged in, or only a selection of documents), its summary, the draft row,
// and the review of a stored draft. Both work on a private in-memory copy of the profile database.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::references {

inline constexpr std::size_t kPreparedJsonLimit = 8'389'632;

// The catalogue author standing for a local user: "editor-" + id and the user's names.
Result<reference_protocol::Author> editor_author(database::Connection& conn, const std::optional<std::string>& user_id);

// A stored JSON text; one that does not read is the documentary storage error.
Result<nlohmann::json> parse_stored(const std::string& text);

Result<reference_protocol::Catalog> collect_local_drafts(database::Connection& conn,
                                                         const std::filesystem::path& objects,
                                                         const std::optional<std::vector<std::string>>& selection);

Result<reference_protocol::Catalog> restrict_differential_to_selection(const reference_protocol::Catalog& installed,
                                                                       const reference_protocol::Catalog& full,
                                                                       const std::vector<std::string>& selection);

// DifferentialSummary: added, metadata, editions, withdrawals, bytes, ns1Changed, ns1Rows, baseVersion.
Result<nlohmann::json> summarise_differential(database::Connection& conn, const reference_protocol::Catalog& differential);

// A private in-memory copy of the profile database, taken under the Store lock; keyed (memory wiped when
// freed) when the profile's database is encrypted.
Result<database::Connection> snapshot_profile_database(App& app);

Result<nlohmann::json> reference_remote_prepare(App& app, const std::optional<std::vector<std::string>>& document_ids);
// The summary of a prepared publication; without an operation, that of the local drafts as they stand now,
// computed without storing a draft.
Result<nlohmann::json> reference_remote_review(App& app, const std::optional<std::string>& operation_id);

}  // namespace qv::commands::references
