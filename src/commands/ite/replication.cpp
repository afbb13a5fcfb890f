#include "commands/ite/replication.hpp"

#include <optional>
#include <string>

#include "cloud/outbox.hpp"
#include "protocol/payload.hpp"

namespace qv::commands::ite {

Result<bool> is_profile_bound(database::Connection& conn) { return cloud::profile_is_bound(conn); }

Status enqueue_ite_sheet(database::Connection& tx, std::string_view sheet_id, bool with_version, bool deleted,
                         const Clock& clock) {
  if (!TRY(cloud::profile_is_bound(tx))) return {};
  const AppError invalid = AppError::validation(cloud::kSyncDataInvalidMessage);
  auto [project_id, title, input_json, result_json, completed_at] =
      TRY((tx.query_row<std::optional<std::string>, std::string, std::string, std::string, std::optional<std::string>>(
          "SELECT project_id,title,input_json,result_json,completed_at FROM ite_sheets WHERE id=?1", sheet_id)));
  protocol::Sheet sheet;
  sheet.deleted = deleted;
  sheet.title = std::move(title);
  auto inputs = qv::json::from_json<protocol::TextMap>(input_json);
  auto result = qv::json::parse(result_json);
  if (!inputs || !result || !project_id) return fail(invalid);
  sheet.inputs = std::move(*inputs);
  sheet.result = std::move(*result);
  sheet.completed_at = std::move(completed_at);
  if (with_version) {
    auto [version_id, created_at] = TRY((tx.query_row<std::string, std::string>(
        "SELECT id,created_at FROM ite_versions WHERE sheet_id=?1 ORDER BY version DESC LIMIT 1", sheet_id)));
    auto id = qv::json::Uuid::parse(version_id);
    if (!id) return fail(invalid);
    sheet.version = protocol::FrozenVersion{*id, std::move(created_at)};
  }
  return cloud::enqueue_entity_operation(tx, *project_id, sheet_id, protocol::Payload{std::move(sheet)}, std::nullopt,
                                         clock);
}

Result<bool> ite_sheet_exists(database::Connection& conn, std::string_view sheet_id) {
  return TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM ite_sheets WHERE id=?1)", sheet_id));
}

}  // namespace qv::commands::ite
