// The search index of the reference library that describes a plan source: the library's index of the
// very same PDF file (same SHA-256), verified on every call.

#include "commands/geo/geo.hpp"
#include "commands/references/remote_search.hpp"
#include "guards/scope.hpp"
#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "reference_protocol/search/validation.hpp"

namespace qv::commands::geo {

Result<nlohmann::json> geo_index(AppState& state, std::string project_id, std::string id) {
  auto scope = TRY(guards::enter(state));
  database::Connection& conn = scope.conn();
  TRY(require_project(conn, project_id, scope.clock()));
  // An unknown source is no failure a retry mends.
  const auto sha = TRY(conn.query_optional<std::string>("SELECT sha256 FROM geo_sources WHERE project_id=?1 AND id=?2",
                                                         project_id, id));
  if (!sha) return fail(AppError::validation(kNoSourceMessage));
  auto row = TRY(references::search_index_of_source(conn, *sha));
  if (!row) return nlohmann::json(nullptr);
  auto& [payload, descriptor_text] = *row;
  auto descriptor = reference_protocol::search_descriptor_from_json(descriptor_text);
  if (!descriptor) return fail(AppError::validation(kBadIndexDescriptorMessage));
  auto index = reference_protocol::validate_search_index(payload, *descriptor);
  if (!index) return fail(AppError::validation(kBadLibraryIndexMessage));
  try {
    return reference_protocol::search_index_to_value(*index);
  } catch (const nlohmann::json::exception&) {
    return fail(AppError::validation(kBadIndexMessage));
  }
}

}  // namespace qv::commands::geo
