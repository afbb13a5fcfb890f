/*
 * Holds the two rows of readers the VT books borrow from other families, handing install_complete
 * a row together with the verdict on whether its hooks are set.
 */
#include "commands/cahier_vt/mission_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::cahier_vt {

bool install_mission_services(const MissionServices& row) {
  return install_complete(row, row.change_guard && row.signed_items && row.entry_holds_reserve);
}
const MissionServices& mission_services() { return InstalledRow<MissionServices>::get(); }

bool install_sheet_services(const SheetServices& row) { return install_complete(row, row.sheets_of_book != nullptr); }
const SheetServices& sheet_services() { return InstalledRow<SheetServices>::get(); }

}  // namespace qv::commands::cahier_vt
