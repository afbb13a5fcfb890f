#include "cloud/sync/status.hpp"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "database/sync/outbox.hpp"
#include "database/sync/outbox_status.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "database/sync/status_store.hpp"
#include "guards/project_access.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::sync {

Result<std::string> sync_repair_hint(database::Connection& conn, std::string_view operation_id) {
  const std::string text = TRY(database::operation_request(conn, operation_id));
  auto operation = protocol::operation_from_json(text);
  if (!operation) return fail(database::sync_invalid_error());
  const database::ReplicatedKind* row = database::replicated_kind(operation->payload.kind());
  if (!row || !row->repair_hint) return std::string();
  return row->repair_hint(conn, *operation);
}

Result<nlohmann::json> list_sync_status(database::Connection& conn, const Clock& clock) {
  nlohmann::json operations = nlohmann::json::array();
  // A project's access is looked up once for all its rows (a large file waits as hundreds of chunks).
  std::map<std::string, bool> accessible;
  for (auto& row : TRY(database::open_operation_rows(conn))) {
    auto known = accessible.find(row.project_id);
    if (known == accessible.end())
      known = accessible.emplace(row.project_id, TRY(guards::is_project_accessible(conn, row.project_id, clock))).first;
    if (!known->second) continue;
    nlohmann::json item = {{"operationId", row.operation_id}, {"entityId", row.entity_id}, {"kind", row.kind},
                           {"status", row.status},           {"projectId", row.project_id}};
    item["receipt"] = row.receipt_json ? nlohmann::json(*row.receipt_json) : nlohmann::json(nullptr);
    if (database::outbox_status(row.status) == database::OutboxStatus::kRejected && row.receipt_json) {
      auto receipt = nlohmann::json::parse(*row.receipt_json, nullptr, false);
      if (!receipt.is_discarded() && receipt.is_object() && receipt.contains("code") && receipt["code"].is_string() &&
          receipt["code"] == "source_purged")
        item["repairHint"] = TRY(sync_repair_hint(conn, row.operation_id));
    }
    operations.push_back(std::move(item));
  }
  return nlohmann::json{{"operations", std::move(operations)}};
}

}  // namespace qv::cloud::sync
