#include "commands/cahier_vt/mission_services.hpp"

#include "domain/json/json.hpp"
#include "domain/json/uuid.hpp"
#include "protocol/cahier_vt/fiche.hpp"

namespace qv::cahier_vt {
namespace {

using protocol::cahier_vt::CahierVt;
using protocol::cahier_vt::Fiche;

// A member of a record given in its object form, or the element at `position` of its array form.
const nlohmann::json* member(const nlohmann::json& record, std::string_view key, std::size_t position) {
  if (record.is_object()) {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
  }
  if (record.is_array() && position < record.size()) return &record[position];
  return nullptr;
}

bool is_present(const nlohmann::json* v) { return v && !v->is_null(); }

std::string text_of(const nlohmann::json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

AppError unreadable() { return AppError::validation(kUnreadableMissionMessage); }

const Fiche* find_fiche(const std::vector<Fiche>& list, std::string_view id) {
  for (const Fiche& f : list)
    if (f.id == id) return &f;
  return nullptr;
}

// The designated sheet with its generic sheet, as the agent's entry depends on both.
bool same_designated_sheet(const CahierVt& a, const CahierVt& b, std::string_view fiche) {
  const Fiche* fa = find_fiche(a.fiches, fiche);
  const Fiche* fb = find_fiche(b.fiches, fiche);
  if (!fa || !fb) return !fa && !fb;
  if (!(*fa == *fb)) return false;
  if (!fa->generic_id) return true;
  const Fiche* ga = find_fiche(a.generics, *fa->generic_id);
  const Fiche* gb = find_fiche(b.generics, *fa->generic_id);
  if (!ga || !gb) return !ga && !gb;
  return *ga == *gb;
}

}  // namespace

Result<std::vector<OpenMissionTarget>> project_open_mission_targets(database::Connection& conn,
                                                                   std::string_view project_id) {
  std::vector<OpenMissionTarget> out;
  auto payloads = TRY(conn.query_all<std::string>("SELECT payload FROM missions WHERE project_id=?1", project_id));
  for (const std::string& text : payloads) {
    auto mission = qv::json::parse(text);
    if (!mission || !(mission->is_object() || mission->is_array())) return fail(unreadable());
    if (text_of(member(*mission, "state", 5)) == "annulee") continue;
    const nlohmann::json* targets = member(*mission, "targets", 4);
    if (!targets || !targets->is_array()) return fail(unreadable());
    for (const nlohmann::json& target : *targets) {
      auto cahier = qv::json::Uuid::parse(text_of(member(target, "cahierId", 0)));
      const nlohmann::json* fiche = member(target, "fiche", 1);
      if (!cahier || !fiche || !fiche->is_string()) return fail(unreadable());
      if (is_present(member(target, "withdrawn", 3))) continue;
      const nlohmann::json* review = member(target, "review", 4);
      if (is_present(review) && text_of(member(*review, "decision", 3)) == "validee") continue;
      OpenMissionTarget open{cahier->to_string(), fiche->get<std::string>(), std::nullopt};
      const nlohmann::json* installation = member(target, "installation", 2);
      if (installation && installation->is_string()) open.installation = installation->get<std::string>();
      out.push_back(std::move(open));
    }
  }
  return out;
}

std::optional<std::string_view> mission_cahier_guard(std::string_view id, const CahierVt& stored,
                                                     const CahierVt& next,
                                                     const std::vector<OpenMissionTarget>& targets) {
  bool any = false;
  for (const OpenMissionTarget& target : targets) {
    if (target.cahier_id != id) continue;
    any = true;
    if (!same_designated_sheet(stored, next, target.fiche)) return kTargetInMission;
  }
  if (!any) return std::nullopt;
  const bool closing = next.state != stored.state && (next.state == "archived" || next.state == "closed");
  const bool trashing = next.trashed_at.has_value() && !stored.trashed_at.has_value();
  if (closing || trashing) return kCahierInMission;
  return std::nullopt;
}

AppError mission_error_message(std::string_view code) {
  if (code == kTargetInMission)
    return AppError::forbidden("Cette fiche est confiée à un agent : retirez-la-lui pour la remplir vous-même.");
  return AppError::forbidden(
      "Une mission est en cours sur ce cahier : validez-la ou annulez-la avant de le clôturer ou de le supprimer.");
}

Result<protocol::cahier_vt::MissionContext> mission_saisies_for_cahier(database::Connection& conn,
                                                                       std::string_view id) {
  protocol::cahier_vt::MissionContext context;
  auto payloads = TRY(conn.query_all<std::string>("SELECT payload FROM mission_saisies WHERE cahier_id=?1", id));
  for (const std::string& text : payloads) {
    auto saisie = qv::json::parse(text);
    if (!saisie || !(saisie->is_object() || saisie->is_array())) return fail(unreadable());
    const std::string author = text_of(member(*saisie, "author", 3));
    const nlohmann::json* fiche_value = member(*saisie, "fiche", 5);
    if (!fiche_value) return fail(unreadable());
    auto fiche = protocol::cahier_vt::fiche_vt_from_value_ref(*fiche_value);
    if (!fiche) return fail(unreadable());
    // Only what the entry's own agent signed counts as attested.
    for (const auto& [operation, record] : fiche->records)
      if (record.signed_by == author) protocol::cahier_vt::attest_pointage(context, fiche->id, operation, record);
    for (const auto& row : fiche->installations)
      if (row.signed_by == author) protocol::cahier_vt::attest_installation_row(context, fiche->id, row);
  }
  return context;
}

}  // namespace qv::cahier_vt
