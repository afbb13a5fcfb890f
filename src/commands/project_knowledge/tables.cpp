// A project's knowledge sources, their passages and their full-text index.

#include "commands/project_knowledge/tables.hpp"

namespace qv::commands::project_knowledge {
namespace {

constexpr std::string_view kPurge[] = {
    "DELETE FROM project_knowledge_fts WHERE project_id=?1",
    "DELETE FROM project_knowledge_passages WHERE project_id=?1",
    "DELETE FROM project_knowledge_sources WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPurge}; }

}  // namespace qv::commands::project_knowledge
