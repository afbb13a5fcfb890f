#include "commands/maps/map_features.hpp"

#include "database/sql/audit.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "database/sync/outbox.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"

namespace qv::commands::maps {
namespace {

using database::Connection;
using protocol::MapFeature;


}  // namespace

Result<std::optional<std::string>> last_map_feature_status(Connection& conn, std::string_view feature_id) {
  return database::latest_operation_status(conn, protocol::EntityKind::kMapFeature, feature_id);
}

Result<std::optional<MapFeatureRow>> select_map_feature_row(Connection& conn, std::string_view feature_id) {
  auto row = TRY((conn.query_optional<std::string, std::int64_t, std::string>(
      "SELECT project_id,revision,payload FROM map_features WHERE id=?1", feature_id)));
  if (!row) return std::nullopt;
  auto& [project_id, revision, payload] = *row;
  return MapFeatureRow{std::move(project_id), revision, std::move(payload)};
}

Result<MapFeature> parse_stored_map_feature(std::string_view payload) {
  auto feature = json::from_json<MapFeature>(payload);
  if (!feature) return fail(AppError::validation(kUnreadableFeatureMessage));
  return std::move(*feature);
}

AppError map_rule_error(const MapFeature& feature, std::string_view code) {
  if (code == protocol::kMapDeleted) return AppError::validation(kFeatureRemovedMessage);
  if (code == protocol::kMapIdentityImmutable || code == protocol::kMapInvalidCreation)
    return AppError::validation(kFeatureInconsistentMessage);
  if (code == protocol::kMapManagerRequired) return AppError::forbidden(kManagerRequiredMessage);
  auto phrase = protocol::validate_map_feature(feature);
  return AppError::validation("Repère incomplet : " + std::string(phrase ? *phrase : "vérifiez les champs") + ".");
}

Status enqueue_map_feature_operation(Connection& tx, std::string_view project_id, std::string_view feature_id,
                                     const MapFeature& feature, const Clock& clock) {
  protocol::Payload payload;
  payload.data = feature;
  return database::enqueue_entity_operation(tx, project_id, feature_id, std::move(payload), std::nullopt, std::nullopt, clock);
}

Result<nlohmann::json> map_feature_save(AppState& state, std::string_view project_id,
                                        const std::optional<std::string>& id, std::int64_t expected_revision,
                                        MapFeature feature) {
  auto scope = TRY(guards::enter(state, {.writes = true, .project = project_id, .editable = true}));
  const SessionUser& user = scope.user();
  Connection* conn = &scope.conn();
  const Clock& clock = scope.clock();
  const auto role = scope.role();
  const std::string actor = TRY(scope.actor());
  const std::string now = time::format_rfc3339(clock.wall());

  auto tx = TRY(conn->transaction());
  std::optional<MapFeature> previous;
  std::string feature_id;
  std::int64_t revision = 1;
  if (id) {
    auto row = TRY(select_map_feature_row(*conn, *id));
    if (!row) return fail(AppError::validation(kFeatureNotFoundMessage));
    if (row->project_id != project_id) return fail(AppError::validation(kOtherProjectMessage));
    if (row->revision != expected_revision) return fail(AppError::validation(kStaleMapMessage));
    previous = TRY(parse_stored_map_feature(row->payload));
    feature_id = *id;
    revision = expected_revision + 1;
  } else {
    feature.created_by = actor;
    feature.created_at = now;
    feature_id = new_id();
  }
  feature.updated_by = actor;
  feature.updated_at = now;

  if (auto code = protocol::authorize_map_feature(feature, previous ? &*previous : nullptr, actor,
                                                  static_cast<std::int64_t>(role)))
    return fail(map_rule_error(feature, *code));

  const std::string payload = json::to_json(feature);
  if (payload.empty()) return fail(AppError::validation(kFeatureWriteMessage));
  if (id) {
    TRY(conn->execute("UPDATE map_features SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload,
                      now, feature_id));
  } else {
    TRY(conn->execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)",
                      feature_id, project_id, revision, payload, now));
  }
  TRY(enqueue_map_feature_operation(*conn, project_id, feature_id, feature, clock));
  TRY(database::insert_audit_event(*conn, user.id, "map.save", "map_feature", feature_id, clock));
  TRY(tx.commit());

  nlohmann::json answer = nlohmann::json::object();
  answer["changed"] = true;
  answer["event"] = json::to_value(feature);
  answer["id"] = feature_id;
  answer["revision"] = revision;
  answer["sync"] = "pending";
  return answer;
}

Result<nlohmann::json> map_features_list(AppState& state, std::string_view project_id) {
  auto scope = TRY(guards::enter(state, {.project = project_id}));
  const SessionUser& user = scope.user();
  Connection* conn = &scope.conn();
  const auto role = scope.role();
  const std::string actor = TRY(scope.actor());
  auto rows = TRY((conn->query_all<std::string, std::int64_t, database::Value>(
      "SELECT id,revision,payload FROM map_features WHERE project_id=?1", project_id)));

  nlohmann::json items = nlohmann::json::array();
  database::UnreadableRows unreadable("map_features", project_id);
  for (auto& [feature_id, revision, payload] : rows) {
    auto read = parse_stored_map_feature(database::stored_text(payload).value_or(std::string()));
    if (!read) {
      unreadable.add(feature_id, read.error());
      continue;
    }
    const MapFeature& feature = *read;
    if (feature.deleted) continue;
    auto status = TRY(last_map_feature_status(*conn, feature_id));
    nlohmann::json item = nlohmann::json::object();
    item["event"] = json::to_value(feature);
    item["id"] = feature_id;
    item["revision"] = revision;
    item["sync"] = status ? nlohmann::json(*status) : nlohmann::json(nullptr);
    items.push_back(std::move(item));
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["canManage"] = role != guards::ProjectRole::Agent && user.role != Role::Reader;
  answer["items"] = std::move(items);
  answer["unreadable"] = unreadable.to_value();
  answer["me"] = actor;
  answer["role"] = std::string(guards::project_role_name(role));
  return answer;
}

}  // namespace qv::commands::maps
