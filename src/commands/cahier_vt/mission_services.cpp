#include "commands/cahier_vt/mission_services.hpp"

#include <mutex>

namespace qv::commands::cahier_vt {
namespace {

struct InstalledMissionServices {
  std::once_flag once;
  MissionServices row;
};

InstalledMissionServices& installed_mission_services() {
  static InstalledMissionServices cell;
  return cell;
}

}  // namespace

bool install_mission_services(const MissionServices& row) {
  if (!row.guard_change || !row.signed_items || !row.entry_holds_reserve) return false;
  InstalledMissionServices& cell = installed_mission_services();
  std::call_once(cell.once, [&] { cell.row = row; });
  return true;
}

const MissionServices& mission_services() { return installed_mission_services().row; }

}  // namespace qv::commands::cahier_vt
