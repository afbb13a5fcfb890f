// A project's safety documents, once the replicated rows are gone.

#include "commands/safety/tables.hpp"

namespace qv::commands::safety {
namespace {

constexpr database::Sql kPurge[] = {
    "DELETE FROM safety_documents WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPurge, .after_kinds = true}; }

}  // namespace qv::commands::safety
