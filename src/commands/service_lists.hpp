#pragma once
// The services rows a family installs in a lower one that needs its rows (commands/all_services.cpp), so that
// a lower family never includes a higher one nor runs SQL on its tables.

#include <string>
#include <vector>

namespace qv::commands {

// Installs every row once; answers the rows that lack a hook.
std::vector<std::string> install_family_services();

}  // namespace qv::commands
