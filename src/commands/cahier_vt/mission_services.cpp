#include "commands/cahier_vt/mission_services.hpp"

#include "commands/missions/missions.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/mission/rules.hpp"

namespace qv::cahier_vt {

namespace pm = protocol::mission;

Result<std::vector<OpenMissionTarget>> project_open_mission_targets(database::Connection& conn,
                                                                   std::string_view project_id) {
  std::vector<OpenMissionTarget> out;
  for (const pm::OpenTarget& open : TRY(missions::project_open_targets(conn, project_id)))
    out.push_back(OpenMissionTarget{open.target.cahier_id.to_string(), open.target.fiche, open.target.installation});
  return out;
}

std::optional<std::string_view> mission_cahier_guard(std::string_view id, const protocol::cahier_vt::CahierVt& stored,
                                                     const protocol::cahier_vt::CahierVt& next,
                                                     const std::vector<OpenMissionTarget>& targets) {
  auto book = qv::json::Uuid::parse(id);
  if (!book) return std::nullopt;
  std::vector<pm::OpenTarget> open;
  for (const OpenMissionTarget& t : targets) {
    auto cahier = qv::json::Uuid::parse(t.cahier_id);
    if (!cahier) continue;
    open.push_back(pm::OpenTarget{pm::Target{*cahier, t.fiche, t.installation, std::nullopt, std::nullopt}, {}});
  }
  return pm::mission_cahier_guard(*book, stored, next, open);
}

AppError mission_error_message(std::string_view code) { return missions::mission_error(code); }

Result<protocol::cahier_vt::MissionContext> mission_saisies_for_cahier(database::Connection& conn,
                                                                       std::string_view id) {
  return missions::mission_saisies_for_cahier(conn, id);
}

}  // namespace qv::cahier_vt
