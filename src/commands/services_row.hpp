#pragma once
// The families' services rows are the domain's installed rows (domain/installed_row.hpp).

#include "domain/installed_row.hpp"

namespace qv::commands {
using qv::install_complete;
using qv::InstalledRow;
}  // namespace qv::commands
