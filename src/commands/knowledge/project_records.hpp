#pragma once
// `project_knowledge_records`: a local full-text index of the current frozen ITE version of every sheet
// of a project. "prepare" indexes at most two not-yet-indexed versions per call (one transaction),
// "search" answers at most 20 passages, newest version first, and "version" answers one indexed version
// with its proofs and its link to the installation register after checking that the stored source still
// matches the version as read now.
//
// The index is never replicated; every row records the pipeline that produced it, and a version indexed
// under another pipeline name counts as not indexed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "app/app_state.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::knowledge {

inline constexpr std::string_view kPipeline = "ite-record-fields-1";
inline constexpr std::string_view kVersionTitle = "Version figée ITE";
inline constexpr std::string_view kInconsistentMessage = "Version métier indisponible ou incohérente";

// At most this many versions are indexed by one "prepare" call, and this many hits answered by "search".
inline constexpr std::int64_t kVersionsPerPrepare = 2;
inline constexpr std::size_t kSearchHits = 20;
// The inputs and result texts of a version are read only up to this many bytes together.
inline constexpr std::size_t kVersionSourceMaxBytes = 1048576;

struct Coverage {
  std::int64_t total = 0;    // current versions of the project
  std::int64_t indexed = 0;  // of which indexed under the pipeline
};

// The frozen version document of a version of one of the project's (not deleted) sheets.
Result<nlohmann::json> load_frozen_ite_version(database::Connection& conn, std::string_view project_id,
                                               std::string_view version_id);
Result<Coverage> project_records_coverage(database::Connection& conn, std::string_view project_id);

// The three actions, on the open connection, once the scope passed the project gate (the preparation checks
// the access once more before it commits: the batch may outlast a grant).
Result<nlohmann::json> prepare_project_records(database::Connection& conn, std::string_view project_id,
                                               const Clock& clock = system_clock());
Result<nlohmann::json> search_project_records(database::Connection& conn, std::string_view project_id,
                                              std::string_view query,
                                              const Clock& clock = system_clock());
Result<nlohmann::json> project_record_version(database::Connection& conn, std::string_view project_id,
                                              std::string_view version_id,
                                              const Clock& clock = system_clock());

// What a search text becomes: the full-text expression (its distinct words, each quoted, joined by
// " OR "; a word holds only letters and digits, so the user's text never reaches the expression's syntax)
// and the code-like tokens that every hit's labels must hold, as a JSON array.
struct SearchPlan {
  std::string expression;
  std::string labels;
};
Result<SearchPlan> plan_search(std::string_view query);

Result<nlohmann::json> project_knowledge_records(AppState& state, std::string_view project_id,
                                                 std::string_view action, const std::optional<std::string>& query,
                                                 const std::optional<std::string>& version_id);


}  // namespace qv::commands::knowledge
