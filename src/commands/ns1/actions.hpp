#pragma once
// The actions of `ns1_change`, each run inside the command's transaction on the locked store. They check
// their own rights first; the dispatcher writes the audit row and commits.

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::ns1 {

struct Action {
  database::Connection& conn;
  const SessionUser& session;
  ProcessState& process;
  const nlohmann::json& data;
};

// Catalogue versions (catalogue.cpp).
Result<nlohmann::json> import_version(const Action& a);
Result<nlohmann::json> review_version(const Action& a);
Result<nlohmann::json> repair_version(const Action& a);
Result<nlohmann::json> cancel_version(const Action& a);
Result<nlohmann::json> delete_version(const Action& a);
Result<nlohmann::json> publish_version(const Action& a);
Result<nlohmann::json> rollback_version(const Action& a);

// Material requests (requests.cpp).
Result<nlohmann::json> save_request(const Action& a);
Result<nlohmann::json> delete_request(const Action& a);
Result<nlohmann::json> delete_export(const Action& a);

}  // namespace qv::commands::ns1
