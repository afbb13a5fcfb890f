#pragma once
// `project_knowledge_documents`: the UI's access to the text of a project's plan sources, by action: "save"
// a read page, "inventory" of prepared pages, "search" of their blocks, "proof" of one block.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::project_documents {

Result<nlohmann::json> project_knowledge_documents(AppState& state, std::string_view project_id,
                                                   std::string_view action,
                                                   std::optional<nlohmann::json> input);

}  // namespace qv::commands::project_documents
