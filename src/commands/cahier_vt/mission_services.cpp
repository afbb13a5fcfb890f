#include "commands/cahier_vt/mission_services.hpp"

#include "commands/services_row.hpp"

namespace qv::commands::cahier_vt {

bool install_mission_services(const MissionServices& row) {
  if (!row.guard_change || !row.signed_items || !row.entry_holds_reserve) return false;
  InstalledRow<MissionServices>::install(row);
  return true;
}

const MissionServices& mission_services() { return InstalledRow<MissionServices>::get(); }

bool install_sheet_services(const SheetServices& row) {
  if (!row.sheets_of_book) return false;
  InstalledRow<SheetServices>::install(row);
  return true;
}

const SheetServices& sheet_services() { return InstalledRow<SheetServices>::get(); }

}  // namespace qv::commands::cahier_vt
