// A project's knowledge sources, their passages and their full-text index.

#include "commands/project_knowledge/tables.hpp"

namespace qv::commands::project_knowledge {
namespace {

constexpr database::Sql kPurge[] = {
    "DELETE FROM project_knowledge_fts WHERE project_id=?1",
    "DELETE FROM project_knowledge_passages WHERE project_id=?1",
    "DELETE FROM project_knowledge_sources WHERE project_id=?1",
};

// What the search counts of the project's documents, kept by their triggers: cleared once the documents are gone.
constexpr database::Sql kArchivePurge[] = {
    "DELETE FROM project_knowledge_archives WHERE project_id=?1",
    "DELETE FROM project_knowledge_archive_count WHERE project_id=?1",
    "DELETE FROM project_knowledge_indexed_count WHERE project_id=?1",
};

}  // namespace

database::ProjectTables project_tables() { return {.purge = kPurge}; }

database::ProjectTables archive_tables() { return {.purge = kArchivePurge, .after_kinds = true}; }

}  // namespace qv::commands::project_knowledge
