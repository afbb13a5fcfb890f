#pragma once
// The project knowledge index: the structured fields of a project's published ITE documents as short
// French passages in a private full-text index (`project_knowledge_prepare`, at most 10 documents a call),
// its search (`project_knowledge_search`, newest archived revision of each sheet only) and the expiry of
// the project's access (`project_knowledge_access`).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/app_error.hpp"
#include "domain/clock.hpp"

namespace qv {
struct AppState;
}
namespace qv::database {
class Connection;
}

namespace qv::commands::project_knowledge {

inline constexpr std::string_view kPipeline = "ite-archive-fields-1";
inline constexpr std::string_view kCoverage = "local-archived-ite-fields";
inline constexpr std::string_view kIncoherentMessage = "Archive de chantier incohérente ou trop volumineuse";
inline constexpr std::string_view kQueryLimitMessage = "Recherche limitée à 200 octets";

inline constexpr std::size_t kArtifactsPerCall = 10;
inline constexpr std::size_t kSearchHits = 20;

struct Measurement {
  double value = 0;
  double min = 0;
  double max = 0;
  std::string unit;
  std::string status;
  static constexpr auto json_record();
};

// The fields of a published ITE document's data that the index uses.
struct ArchivedIteData {
  std::string project_id;
  std::int64_t revision = 0;
  std::string document_number;
  std::string created_at;
  std::map<std::string, std::string> inputs;
  std::map<std::string, Measurement> measurements;
  static constexpr auto json_record();
};

struct ArtifactPassage {
  std::string locator;
  std::string text;
  bool operator==(const ArtifactPassage&) const = default;
};

// The header, then one passage per filled input, then one per measurement; "Archive de chantier
// incohérente ou trop volumineuse" beyond 500 inputs or measurements, for a key over 100 bytes, a value
// over 4,000 bytes or a measurement that is not finite.
Result<std::vector<ArtifactPassage>> extract_artifact_passages(const ArchivedIteData& data);

// A number as the passages write it: plain decimal, the fewest digits that read back, no fraction when whole.
std::string passage_number(double v);

// The full-text expression of a query: its first 12 words (byte order) quoted and joined by " OR ", and,
// when some hold a digit, "(…) AND " the quoted words with a digit joined by " AND ".
std::string search_expression(const std::vector<std::string>& words);

// The work of the two index commands on the held connection, once the scope passed the right and the project
// gate. The batch checks the project's access once more before it commits: the batch may outlast a grant.
Result<nlohmann::json> prepare_index_batch(database::Connection& conn, std::string_view project_id, const Clock& clock);
Result<nlohmann::json> search_index(database::Connection& conn, std::string_view project_id, std::string_view query,
                                    const Clock& clock);

Result<nlohmann::json> project_knowledge_prepare(AppState& state, std::string_view project_id);
Result<nlohmann::json> project_knowledge_search(AppState& state, std::string_view project_id, std::string_view query);
Result<nlohmann::json> project_knowledge_access(AppState& state, std::string_view project_id);

}  // namespace qv::commands::project_knowledge
