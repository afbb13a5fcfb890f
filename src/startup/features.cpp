/*
 * Hands the lower layers their handlers, project tables, replicated kinds and services at
 * start-up. The four installs all run before the results are judged, so one refusal names the gaps
 * in both the kinds and the services.
 */
#include "startup/features.hpp"

#include "commands/command_lists.hpp"
#include "commands/kind_lists.hpp"
#include "commands/service_lists.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "router/install.hpp"

namespace qv::startup {

std::expected<void, std::string> install_features() {
  router::install_commands(commands::all_handlers());
  database::install_project_tables(commands::all_project_tables());
  const std::vector<std::string> gaps = database::install_replicated_kinds(commands::all_replicated_kinds());
  const std::vector<std::string> services = commands::install_family_services();
  if (gaps.empty() && services.empty()) return {};
  std::string text;
  if (!gaps.empty()) text = "Types répliqués incomplets :";
  for (const std::string& gap : gaps) text += " " + gap + ";";
  // A kind gap "a" and a service gap "b" give "Types répliqués incomplets : a; Services incomplets
  // : b;".
  if (!services.empty()) text += std::string(text.empty() ? "" : " ") + "Services incomplets :";
  for (const std::string& gap : services) text += " " + gap + ";";
  return std::unexpected(std::move(text));
}

}  // namespace qv::startup
