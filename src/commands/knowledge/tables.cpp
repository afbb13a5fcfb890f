// The project records read for the knowledge engine: their sources, passages and full-text index.

#include "commands/knowledge/tables.hpp"

namespace qv::commands::knowledge {
namespace {

constexpr database::Sql kPurge[] = {
    "DELETE FROM project_record_fts WHERE project_id=?1",
    "DELETE FROM project_record_passages WHERE project_id=?1",
    "DELETE FROM project_record_sources WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPurge}; }

}  // namespace qv::commands::knowledge
