// The project commands as the router calls them.

#include "commands/projects/handlers.hpp"

#include "commands/projects/projects.hpp"
#include "commands/projects/records.hpp"
#include "router/bind.hpp"

namespace qv::commands::projects {
namespace {

// The saves are bound as sync commands and the listings as async ones; the string beside a
// function names its argument, and list_projects takes none.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&save_project, "input">("save_project"),
    router::sync_command<&save_project_record, "input">("save_project_record"),
    router::async_command<&list_project_records, "projectId">("list_project_records"),
    router::async_command<&list_projects>("list_projects"),
};

}  // namespace

// The span views the static table, so it stays valid.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::projects
