#pragma once
// The reads of the sync status list on the replication tables: the open operations in queue order, and what
// the repair hint of a refused file looks at (documents, bases and unsent plans naming the file, the local
// copy). Read only.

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
// Active documents of the project (not deleted) whose payload holds the value anywhere.
Result<bool> active_document_names(Connection& conn, std::string_view project_id, std::string_view value);
// Accepted document or plan states of the project holding the value anywhere.
Result<bool> accepted_state_names(Connection& conn, std::string_view project_id, std::string_view value);
// Plan operations of the project not yet accepted (nor superseded) holding the value anywhere.
Result<bool> unsent_plan_names(Connection& conn, std::string_view project_id, std::string_view value);
// The byte length of the project's local file of that digest, if any.
Result<std::optional<std::int64_t>> local_copy_length(Connection& conn, std::string_view project_id,
                                                      std::string_view sha256);

}  // namespace qv::database
