// The project kind: a project with its sites and installations travels as one `project` record.

#include "commands/projects/kinds.hpp"

namespace qv::projects {
namespace {

constexpr std::string_view kPurge[] = {
    "DELETE FROM interventions WHERE project_id=?1",
    "DELETE FROM equipment WHERE project_id=?1",
    "DELETE FROM installations WHERE project_id=?1",
    "DELETE FROM sites WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kProject, .table = "projects", .project_purge = kPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::projects
