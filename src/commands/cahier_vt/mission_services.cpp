// The missions' stored rows as a VT book change reads them: the cahier_vt feature reads the missions tables
// itself (missions build on VT books, never the other way round).

#include "commands/cahier_vt/mission_services.hpp"

#include "domain/json/uuid.hpp"
#include "protocol/mission/records.hpp"
#include "protocol/mission/rules.hpp"

namespace qv::commands::cahier_vt {

namespace pm = protocol::mission;

Result<std::vector<OpenMissionTarget>> project_open_mission_targets(database::Connection& conn,
                                                                   std::string_view project_id) {
  std::vector<OpenMissionTarget> out;
  auto rows = TRY((conn.query_all<std::string, std::optional<std::string>>(
      "SELECT payload,sync_error FROM missions WHERE project_id=?1 ORDER BY updated_at DESC", project_id)));
  for (const auto& [payload, sync_error] : rows) {
    auto mission = pm::mission_from_json(payload);
    if (!mission) return fail(AppError::validation(kUnreadableMissionMessage));
    // A mission the server refused entrusts nothing; a cancelled one neither.
    if (sync_error || pm::mission_cancelled(*mission)) continue;
    for (const pm::Target& target : mission->targets)
      if (pm::target_is_open(target))
        out.push_back(OpenMissionTarget{target.cahier_id.to_string(), target.fiche, target.installation});
  }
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

AppError mission_error_message(std::string_view code) {
  return AppError::forbidden(std::string(pm::mission_error_message(code)));
}

Result<protocol::cahier_vt::MissionContext> mission_saisies_for_cahier(database::Connection& conn,
                                                                       std::string_view id) {
  protocol::cahier_vt::MissionContext context;
  auto payloads = TRY(conn.query_all<std::string>("SELECT payload FROM mission_saisies WHERE cahier_id=?1", id));
  for (const std::string& text : payloads) {
    auto saisie = pm::mission_saisie_from_json(text);
    if (!saisie) return fail(AppError::validation(kUnreadableMissionMessage));
    // Only what the entry's own agent signed counts as attested.
    for (const auto& [operation, record] : saisie->fiche.records)
      if (record.signed_by == saisie->author)
        protocol::cahier_vt::attest_pointage(context, saisie->fiche.id, operation, record);
    for (const auto& row : saisie->fiche.installations)
      if (row.signed_by == saisie->author) protocol::cahier_vt::attest_installation_row(context, saisie->fiche.id, row);
  }
  return context;
}

}  // namespace qv::commands::cahier_vt
