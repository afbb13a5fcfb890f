// Every family's replicated kinds, joined in one list: one line per family. The order is the order of the
// project purge (a family whose rows other rows lean on comes after them); the engine looks rows up by kind.
// Then the project tables of the families that replicate nothing, joined the same way.

#include <initializer_list>
#include <span>
#include <vector>

#include "commands/battery/kinds.hpp"
#include "commands/cable/kinds.hpp"
#include "commands/cahier_vt/kinds.hpp"
#include "commands/collection/tables.hpp"
#include "commands/fiches_anomalie/kinds.hpp"
#include "commands/geo/kinds.hpp"
#include "commands/ite/kinds.hpp"
#include "commands/kind_lists.hpp"
#include "commands/knowledge/tables.hpp"
#include "commands/maintenance/kinds.hpp"
#include "commands/management/kinds.hpp"
#include "commands/maps/kinds.hpp"
#include "commands/missions/kinds.hpp"
#include "commands/ns1/tables.hpp"
#include "commands/planning/kinds.hpp"
#include "commands/procedure/kinds.hpp"
#include "commands/project_knowledge/tables.hpp"
#include "commands/project_models/tables.hpp"
#include "commands/projects/kinds.hpp"
#include "commands/safety/tables.hpp"
#include "commands/work_sheet/kinds.hpp"

namespace qv::commands {

std::vector<database::ReplicatedKind> all_replicated_kinds() {
  std::vector<database::ReplicatedKind> out;
  for (std::span<const database::ReplicatedKind> family : {
           ite::replicated_kinds(),
           geo::replicated_kinds(),
           projects::replicated_kinds(),
           procedure::replicated_kinds(),
           cahier_vt::replicated_kinds(),
           management::replicated_kinds(),
           fiches_anomalie::replicated_kinds(),
           planning::replicated_kinds(),
           cable::replicated_kinds(),
           maintenance::replicated_kinds(),
           battery::replicated_kinds(),
           work_sheet::replicated_kinds(),
           missions::replicated_kinds(),
           maps::replicated_kinds(),
       })
    out.insert(out.end(), family.begin(), family.end());
  return out;
}

std::vector<database::ProjectTables> all_project_tables() {
  return {
      project_knowledge::project_tables(),
      knowledge::project_tables(),
      project_models::project_tables(),
      ns1::project_tables(),
      safety::project_tables(),
      collection::project_tables(),
      project_knowledge::archive_tables(),
  };
}

}  // namespace qv::commands
