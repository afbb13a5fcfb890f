// Every family's handler rows, which are the command list: one line per family.

#include <initializer_list>
#include <span>
#include <vector>

#include "commands/cahier_vt/handlers.hpp"
#include "commands/cable/handlers.hpp"
#include "commands/battery/handlers.hpp"
#include "commands/business/handlers.hpp"
#include "commands/cloud/handlers.hpp"
#include "commands/collection/handlers.hpp"
#include "commands/companies/handlers.hpp"
#include "commands/documents/handlers.hpp"
#include "commands/fiches_anomalie/handlers.hpp"
#include "commands/geo/handlers.hpp"
#include "commands/ite/handlers.hpp"
#include "commands/knowledge/handlers.hpp"
#include "commands/local_users/handlers.hpp"
#include "commands/maintenance/handlers.hpp"
#include "commands/management/handlers.hpp"
#include "commands/maps/handlers.hpp"
#include "commands/missions/handlers.hpp"
#include "commands/ns1/handlers.hpp"
#include "commands/ostrel/handlers.hpp"
#include "commands/planning/handlers.hpp"
#include "commands/procedure/handlers.hpp"
#include "commands/project_delete/handlers.hpp"
#include "commands/project_documents/handlers.hpp"
#include "commands/project_knowledge/handlers.hpp"
#include "commands/project_models/handlers.hpp"
#include "commands/projects/handlers.hpp"
#include "commands/references/handlers.hpp"
#include "commands/safety/handlers.hpp"
#include "commands/storage/handlers.hpp"
#include "commands/sync/handlers.hpp"
#include "commands/updates/handlers.hpp"
#include "commands/weather/handlers.hpp"
#include "commands/work_sheet/handlers.hpp"
#include "commands/command_lists.hpp"
#include "router/router.hpp"

namespace qv::commands {

// Builds the complete command table by copying the handler rows of the listed families into one
// new vector. Each handlers() result is viewed as a span, and the loop appends the spans one after
// the other. A family takes part only through its line in the list: with the include alone, its
// commands would be absent from the result. Names are not compared here, so a command given by two
// families would appear twice in the vector.
std::vector<router::HandlerRow> all_handlers() {
  std::vector<router::HandlerRow> out;
  // A span does not own its rows, and the whole list is built before the first insertion. Each
  // handlers() must therefore hand out rows that outlive its own call; a span over one of its
  // local variables would dangle by the time insert reads it.
  for (std::span<const router::HandlerRow> feature : {
           local_users::handlers(),
           companies::handlers(),
           projects::handlers(),
           references::handlers(),
           maps::handlers(),
           knowledge::handlers(),
           project_models::handlers(),
           project_knowledge::handlers(),
           ostrel::handlers(),
           project_delete::handlers(),
           storage::handlers(),
           weather::handlers(),
           commands::cloud::handlers(),
           management::handlers(),
           maintenance::handlers(),
           planning::handlers(),
           fiches_anomalie::handlers(),
           cahier_vt::handlers(),
           cable::handlers(),
           battery::handlers(),
           safety::handlers(),
           geo::handlers(),
           missions::handlers(),
           project_documents::handlers(),
           collection::handlers(),
           ns1::handlers(),
           ite::handlers(),
           documents::handlers(),
           procedure::handlers(),
           work_sheet::handlers(),
           sync::handlers(),
           business::handlers(),
           updates::handlers(),
       })
    out.insert(out.end(), feature.begin(), feature.end());
  // Rows keep the order of the list above and, within a family, the order that family gives them;
  // nothing is sorted or merged.
  return out;
}

}  // namespace qv::commands
