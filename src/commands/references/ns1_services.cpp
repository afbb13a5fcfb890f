/*
 * Passes a row of NS1 functions to install_complete, with a flag that is true only when all four
 * pointers are set, and returns the installed row.
 */
#include "commands/references/ns1_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::references {

bool install_ns1_services(const Ns1Services& row) {
  return install_complete(row, row.install_versions != nullptr && row.collect_publications != nullptr &&
                                   row.active_version != nullptr && row.edition_linked != nullptr);
}
const Ns1Services& ns1_services() { return InstalledRow<Ns1Services>::get(); }

}  // namespace qv::commands::references
