#pragma once
// The map feature commands: `map_feature_save` (create or change one feature under the optimistic
// revision, the local and project roles and the record's rules, with its replication operation and audit
// row in one transaction) and `map_features_list` (the project's features not marked deleted, with the
// status of their newest queued operation, the caller's actor id, role name and right to edit).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "app/app_state.hpp"
#include "protocol/map_feature.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::maps {

inline constexpr std::string_view kFeatureNotFoundMessage = "Repère introuvable.";
inline constexpr std::string_view kOtherProjectMessage = "Repère d’un autre chantier.";
inline constexpr std::string_view kStaleMapMessage = "La carte a changé entre-temps : rechargez-la avant de continuer.";
inline constexpr std::string_view kUnreadableFeatureMessage = "Repère local illisible.";
inline constexpr std::string_view kFeatureWriteMessage = "Repère invalide.";
inline constexpr std::string_view kFeatureRemovedMessage = "Ce repère a été retiré de la carte.";
inline constexpr std::string_view kFeatureInconsistentMessage = "Repère incohérent : rechargez la carte.";
inline constexpr std::string_view kManagerRequiredMessage =
    "La carte est gérée par le responsable VT du chantier ; les agents la consultent.";

// The status of the feature's newest queued operation, or none.
Result<std::optional<std::string>> last_map_feature_status(database::Connection& conn, std::string_view feature_id);
struct MapFeatureRow {
  std::string project_id;
  std::int64_t revision = 0;
  std::string payload;
};
// The stored row of a feature, or none when there is no row with that id.
Result<std::optional<MapFeatureRow>> select_map_feature_row(database::Connection& conn, std::string_view feature_id);
Result<protocol::MapFeature> parse_stored_map_feature(std::string_view payload);
AppError map_rule_error(const protocol::MapFeature& feature, std::string_view code);

// Queues the feature's replication operation (a `map_feature` payload) in the caller's transaction; nothing
// on a workstation bound to no central profile.
Status enqueue_map_feature_operation(database::Connection& tx, std::string_view project_id,
                                     std::string_view feature_id, const protocol::MapFeature& feature,
                                     const Clock& clock = system_clock());

Result<nlohmann::json> map_feature_save(AppState& state, std::string_view project_id,
                                        const std::optional<std::string>& id, std::int64_t expected_revision,
                                        protocol::MapFeature feature);
Result<nlohmann::json> map_features_list(AppState& state, std::string_view project_id);


}  // namespace qv::commands::maps
