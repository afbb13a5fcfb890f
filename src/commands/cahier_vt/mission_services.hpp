#pragma once
// What a VT book change needs from field missions: the open targets of a project, the guard that keeps
// entrusted sheets and books with open missions from being changed, and the pointages agents signed in
// their mission entries. Thin forms of the missions feature's own services (commands/missions).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace qv::commands::cahier_vt {

inline constexpr std::string_view kTargetInMission = "target_in_mission";
inline constexpr std::string_view kCahierInMission = "cahier_in_mission";
inline constexpr std::string_view kUnreadableMissionMessage = "Mission locale illisible.";

struct OpenMissionTarget {
  std::string cahier_id;  // canonical UUID text
  std::string fiche;
  std::optional<std::string> installation;
};

// Every target of every mission of the project not cancelled, neither withdrawn nor validated.
Result<std::vector<OpenMissionTarget>> project_open_mission_targets(database::Connection& conn,
                                                                   std::string_view project_id);

// Nothing, kTargetInMission or kCahierInMission.
std::optional<std::string_view> mission_cahier_guard(std::string_view id, const protocol::cahier_vt::CahierVt& stored,
                                                     const protocol::cahier_vt::CahierVt& next,
                                                     const std::vector<OpenMissionTarget>& targets);

// Forbidden with the code's French text.
AppError mission_error_message(std::string_view code);

// The pointages and installation rows that agents signed in their entries on this book.
Result<protocol::cahier_vt::MissionContext> mission_saisies_for_cahier(database::Connection& conn,
                                                                       std::string_view id);

}  // namespace qv::commands::cahier_vt
