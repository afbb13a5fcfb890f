// The mission kinds: missions and the agents' entries, a mission purged for good, and the user's notices of
// what a pull changed in the missions.

#include "commands/missions/kinds.hpp"

#include "cloud/sync/engine.hpp"
#include "commands/missions/missions.hpp"
#include "database/sync/engine_store.hpp"
#include "database/sync/outbox.hpp"
#include "protocol/mission/rules.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::missions {
namespace {

Status apply_mission(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* mission = state.payload.get_if<protocol::Mission>();
  if (!mission) return fail(database::sync_invalid_error());
  return apply_remote_mission(conn, state.entity_id.to_string(), state.project_id.to_string(), state.accepted_at,
                              *mission);
}

Status apply_saisie(database::Connection& conn, const protocol::State& state, const Clock&) {
  const auto* saisie = state.payload.get_if<protocol::MissionSaisie>();
  if (!saisie) return fail(database::sync_invalid_error());
  return apply_remote_mission_saisie(conn, state.entity_id.to_string(), state.project_id.to_string(),
                                     state.accepted_at, *saisie);
}

// The text the user sees of a refusal: the receipt's code, else its status.
std::string refusal(const protocol::Receipt& receipt) { return receipt.code ? *receipt.code : receipt.status; }

// What both kinds do with a receipt: a refused or conflicting operation supersedes the entity's open work, then
// `refused` leaves the refusal on its row; an accepted one runs `accepted`.
template <class Refused, class Accepted>
Status follow_up(database::Connection& conn, protocol::EntityKind kind, const protocol::Operation& operation,
                 const protocol::Receipt& receipt, Refused refused, Accepted accepted) {
  const std::string entity = operation.entity_id.to_string();
  const auto answer = receipt.answer();
  if (!answer) return {};
  switch (*answer) {
    case protocol::ReceiptStatus::kRejected:
    case protocol::ReceiptStatus::kConflict:
      TRY(database::supersede_open_operations(conn, kind, entity));
      return refused(entity);
    case protocol::ReceiptStatus::kAccepted:
      return accepted(entity);
    case protocol::ReceiptStatus::kBlocked:
    case protocol::ReceiptStatus::kQuarantined:
      break;
  }
  return {};
}

Status saisie_follow_up(database::Connection& conn, const protocol::Operation& operation,
                        const protocol::Receipt& receipt, const Clock&) {
  return follow_up(
      conn, protocol::EntityKind::kMissionSaisie, operation, receipt,
      [&](const std::string& entity) -> Status {
        TRY(conn.execute("UPDATE mission_saisies SET sync_error=?2 WHERE id=?1", entity, refusal(receipt)));
        return {};
      },
      [&](const std::string& entity) -> Status {
        const auto* saisie = receipt.state ? receipt.state->payload.get_if<protocol::MissionSaisie>() : nullptr;
        if (saisie)
          TRY(conn.execute("UPDATE mission_saisies SET late=?2,sync_error=NULL WHERE id=?1", entity,
                           static_cast<std::int64_t>(saisie->late ? 1 : 0)));
        return {};
      });
}

Status mission_follow_up(database::Connection& conn, const protocol::Operation& operation,
                         const protocol::Receipt& receipt, const Clock& clock) {
  return follow_up(
      conn, protocol::EntityKind::kMission, operation, receipt,
      [&](const std::string& entity) -> Status {
        // The server's version comes back.
        if (auto base = TRY(database::sync_base_text(conn, protocol::EntityKind::kMission, entity))) {
          auto state = protocol::state_from_json(*base);
          if (!state) return fail(database::sync_invalid_error());
          TRY(cloud::sync::apply_remote_entities(conn, *state, clock));
        }
        TRY(conn.execute("UPDATE missions SET sync_error=?2 WHERE id=?1", entity, refusal(receipt)));
        return {};
      },
      [&](const std::string& entity) -> Status {
        TRY(conn.execute("UPDATE missions SET sync_error=NULL WHERE id=?1", entity));
        return {};
      });
}

// A mission the platform confirms purged goes for good.
Status purge_mission(database::Connection& conn, std::string_view, std::string_view mission_id, const Clock& clock) {
  return apply_mission_purge(conn, mission_id, clock);
}

using MissionSnapshot = std::map<std::string, Mission, std::less<>>;

// The stored missions before a pull; nothing when they cannot be read (no notice then).
std::any mission_snapshot(database::Connection& conn) {
  auto missions = load_all_missions(conn);
  if (!missions) return {};
  MissionSnapshot snapshot;
  for (auto& m : *missions) snapshot.emplace(std::move(m.id), std::move(m.mission));
  return snapshot;
}

Result<std::vector<database::PullNotice>> missions_after(database::Connection& conn, const std::any& before,
                                                         const SessionUser& user, ProcessState& process) {
  const auto* snapshot = std::any_cast<MissionSnapshot>(&before);
  if (!snapshot) return std::vector<database::PullNotice>();
  return mission_notices(conn, *snapshot, user, process);
}

constexpr database::Sql kSaisiePurge[] = {
    "DELETE FROM mission_saisies WHERE project_id=?1",
};
constexpr database::Sql kMissionPurge[] = {
    "DELETE FROM missions WHERE project_id=?1",
};

const database::ReplicatedKind kRows[] = {
    {.kind = protocol::EntityKind::kMissionSaisie,
     .table = "mission_saisies",
     .apply_received = &apply_saisie,
     .payload_valid = &protocol::record_payload_is_valid<protocol::MissionSaisie, &protocol::mission::validate_mission_saisie>,
     .receipt_follow_up = &saisie_follow_up,
     .keeps_refused_chain = true,
     .pull_flag = &protocol::PullRequest::with_missions,
     .project_purge = kSaisiePurge},
    {.kind = protocol::EntityKind::kMission,
     .table = "missions",
     .apply_received = &apply_mission,
     .payload_valid = &protocol::record_payload_is_valid<protocol::Mission, &protocol::mission::validate_mission>,
     .receipt_follow_up = &mission_follow_up,
     .keeps_refused_chain = true,
     .pull_flag = &protocol::PullRequest::with_missions,
     .purge_entity = &purge_mission,
     .deletion_notice = {.endpoint = "/v1/missions/purged", .list = "missions"},
     .pull_notices = {.event = "mission-notices",
                      .before = &mission_snapshot,
                      .after = &missions_after,
                      .show = &show_mission_notices},
     .project_purge = kMissionPurge},
};

}  // namespace

std::span<const database::ReplicatedKind> replicated_kinds() { return kRows; }

}  // namespace qv::commands::missions
