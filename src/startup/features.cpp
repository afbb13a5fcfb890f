#include "startup/features.hpp"

#include "commands/command_lists.hpp"
#include "commands/kind_lists.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "router/install.hpp"

namespace qv::startup {

void install_features() {
  const auto handlers = commands::all_handlers();
  router::install_commands(commands::published(), handlers);
  database::install_replicated_kinds(commands::all_replicated_kinds());
  database::install_project_tables(commands::all_project_tables());
}

}  // namespace qv::startup
