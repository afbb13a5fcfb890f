#pragma once
// The reads of the sync status list on the replication tables: the open operations in queue order and the
// request of one. Read only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

struct OpenOperationRow {
  std::string operation_id;
  std::string entity_id;
  std::string kind;
  std::string status;
  std::optional<std::string> receipt_json;
  std::string project_id;
};

// Every operation neither accepted nor superseded, in queue order.
Result<std::vector<OpenOperationRow>> open_operation_rows(Connection& conn);
// The stored request of an operation (no row: Storage).
Result<std::string> operation_request(Connection& conn, std::string_view operation_id);
}  // namespace qv::database
