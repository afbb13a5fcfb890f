// A project's models: their history, releases and state.

#include "commands/project_models/tables.hpp"

namespace qv::commands::project_models {
namespace {

constexpr database::Sql kPurge[] = {
    "DELETE FROM project_model_history WHERE project_id=?1",
    "DELETE FROM project_model_releases WHERE project_id=?1",
    "DELETE FROM project_model_state WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPurge}; }

}  // namespace qv::commands::project_models
