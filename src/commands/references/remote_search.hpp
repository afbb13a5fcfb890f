#pragma once
// Offline full-text search of the official reference files: ranked page hits with their best block, limited to
// the documents of an assistant discussion when it selects some, and the whole index of one file. Checked
// indexes are kept in memory by their descriptor, so a hit never parses and checks its index again.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "knowledge/discussion.hpp"

namespace qv::commands::references {

inline constexpr std::string_view kSearchTooLongMessage = "Recherche trop longue";
inline constexpr std::string_view kSelectionChangedMessage = "Document sélectionné retiré ou édition modifiée";
inline constexpr std::string_view kSelectionOfflineMessage = "Document sélectionné non disponible hors ligne";
inline constexpr std::string_view kSelectedEditionChangedMessage = "Édition sélectionnée modifiée";

// The discussion of an assistant question: its records and limits are the knowledge engine's.
using Turn = ::qv::knowledge::Turn;
using DiscussionDocument = ::qv::knowledge::DiscussionDocument;
using Discussion = ::qv::knowledge::Discussion;

// The search text of a question: the discussion checked, the question bounded and a follow-up question
// rewritten (the engine's fixed sentences as Validation).
Result<std::string> check_question(std::string_view question, const Discussion& discussion);

// The first 10 pieces of the text cut at white space, each one FTS5 phrase (inner quotes doubled).
std::vector<std::string> reference_match_phrases(std::string_view text);
// The lower-cased runs of letters and digits, in order, repeats kept.
std::vector<std::string> query_words(std::string_view text);

// The search of a checked search text (check_question), in a scope entered with the "references" right.
Result<nlohmann::json> search_reference_text_locked(database::Connection& conn, const std::string& text,
                                                    const Discussion& discussion);

// The payload and descriptor of an active search index built from the PDF file of this digest (its
// descriptor's `sourceSha`), none without one; on the caller's connection.
Result<std::optional<std::tuple<database::Blob, std::string>>> search_index_of_source(database::Connection& conn,
                                                                                       std::string_view source_sha);

Result<nlohmann::json> reference_search_text(AppState& state, std::string_view query,
                                             const std::optional<Discussion>& discussion);
Result<nlohmann::json> reference_search_blocks(AppState& state, std::string_view file_id);

}  // namespace qv::commands::references
