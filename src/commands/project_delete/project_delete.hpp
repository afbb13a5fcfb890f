#pragma once
// Deleting a project: what the confirmation shows (how many sheets, documents, plans, sources and VT
// books would go). The local erasure behind a permanent tombstone is database::purge_project_locally
// (database/schema/project_purge.hpp).

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "app/app_state.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::project_delete {


// Counts of the project's rows: "sheets", "documents", "plans", "sources", "cahiers", "cahiersClosed".
// Refused with Forbidden when the project is not reachable (a deleted project included). Writes nothing.
Result<nlohmann::json> project_delete_summary(AppState& state, std::string_view project_id);



}  // namespace qv::commands::project_delete
