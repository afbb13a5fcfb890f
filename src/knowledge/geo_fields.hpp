#pragma once
// Documentary items of a plan: each object's label, axis and kilometre point as one short searchable
// text, with identities and digests tied to the plan's stored text (so that a hit proves which plan text
// it came from).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/error.hpp"

namespace qv::knowledge {

inline constexpr std::string_view kGeoFieldsPipeline = "geo-documentary-fields-1";
inline constexpr std::size_t kGeoFieldsMaxObjects = 10'000;
inline constexpr std::size_t kGeoFieldsMaxTextBytes = 8'000;
inline constexpr std::size_t kGeoFieldsMaxItems = 20;
inline constexpr std::string_view kPlanOutOfScopeMessage = "plan hors périmètre";

struct GeoFields {
  std::vector<nlohmann::json> items;  // at most 20, each with its twelve keys
  bool truncated = false;             // a 21st hit was left out
};

// The objects of `plan` (which must be the active plan `plan_id` of `project_id`) that match `query`.
// `source_sha` is the lower-case SHA-256 of the plan's stored text.
KnowledgeResult<GeoFields> geo_documentary_fields(const nlohmann::json& plan, std::string_view project_id,
                                                  std::string_view plan_id, std::string_view source_sha,
                                                  std::string_view query);

}  // namespace qv::knowledge
