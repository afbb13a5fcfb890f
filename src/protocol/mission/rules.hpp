#pragma once
// The rules every mission and mission entry passes, the message table of their refusal codes, the
// notices a synchronisation shows, and the guard that keeps entrusted VT-book fiches unchanged. Pure
// functions: no storage, no clock.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/signatures.hpp"
#include "protocol/mission/records.hpp"

namespace qv::protocol::mission {

inline constexpr std::string_view kMissionInvalid = "mission_invalid";
inline constexpr std::string_view kMissionManagerRequired = "mission_manager_required";
inline constexpr std::string_view kMissionInvalidCreation = "mission_invalid_creation";
inline constexpr std::string_view kMissionIdentityImmutable = "mission_identity_immutable";
inline constexpr std::string_view kMissionCancelled = "mission_cancelled";
inline constexpr std::string_view kMissionNotAssignee = "mission_not_assignee";
inline constexpr std::string_view kMissionTargetRemoved = "mission_target_removed";
inline constexpr std::string_view kMissionWithdrawalImmutable = "mission_withdrawal_immutable";
inline constexpr std::string_view kMissionValidationImmutable = "mission_validation_immutable";
inline constexpr std::string_view kMissionWrongSigner = "mission_wrong_signer";
inline constexpr std::string_view kMissionNotTransmitted = "mission_not_transmitted";
inline constexpr std::string_view kMissionInvalidTarget = "mission_invalid_target";
inline constexpr std::string_view kMissionTransmissionImmutable = "mission_transmission_immutable";
inline constexpr std::string_view kMissionReasonRequired = "mission_reason_required";
inline constexpr std::string_view kMissionInvalidTransition = "mission_invalid_transition";

inline constexpr std::string_view kSaisieInvalid = "saisie_invalid";
inline constexpr std::string_view kSaisieBinding = "saisie_binding";
inline constexpr std::string_view kNotAssignee = "not_assignee";
inline constexpr std::string_view kMissionValidated = "mission_validated";
inline constexpr std::string_view kMissionTransmitted = "mission_transmitted";
inline constexpr std::string_view kMissionOtherDevice = "mission_other_device";

inline constexpr std::string_view kTargetInMission = "target_in_mission";
inline constexpr std::string_view kCahierInMission = "cahier_in_mission";

bool target_is_validated(const Target& target);
bool same_target_slot(const Target& a, const Target& b);
bool targets_overlap(const Target& a, const Target& b);
bool mission_has_open_targets(const Mission& mission);

bool validate_transmission(const Transmission& transmission);
bool validate_mission(const Mission& mission);
// Success, or the first refusal code in the order of the checks.
std::optional<std::string_view> authorize_mission_change(const Mission& next, const Mission* stored,
                                                         std::string_view actor, bool manager);

const Target* find_target_by_slot(const Mission& mission, const qv::json::Uuid& cahier_id, std::string_view fiche,
                                  const std::optional<std::string>& installation);
bool validate_mission_saisie(const MissionSaisie& saisie);
// Success carries the late mark; otherwise one code.
struct SaisieVerdict {
  std::optional<std::string_view> code;
  bool late = false;
};
SaisieVerdict authorize_mission_saisie(const MissionSaisie& next, const MissionSaisie* stored,
                                       const Mission& mission, const qv::json::Uuid& entry_id,
                                       std::string_view actor);

// The French sentence of a refusal code; "Modification refusée." for any code without a row.
std::string_view mission_error_message(std::string_view code);
inline constexpr std::size_t kMissionMessageRows = 20;
const std::array<std::pair<std::string_view, std::string_view>, kMissionMessageRows>& mission_message_table();

// A notice: title then body.
using MissionNotice = std::pair<std::string, std::string>;
std::vector<MissionNotice> mission_notice_texts(const Mission* previous, const Mission& current,
                                                std::string_view viewer, bool manager);

// One open target of a project's missions, as the VT-book guard reads it.
struct OpenTarget {
  Target target;
  std::string assignee_name;
};
// Nothing, kTargetInMission or kCahierInMission.
std::optional<std::string_view> mission_cahier_guard(const qv::json::Uuid& cahier_id,
                                                     const cahier_vt::CahierVt& stored,
                                                     const cahier_vt::CahierVt& next,
                                                     const std::vector<OpenTarget>& targets);

// What the agents signed in their entries, as a change of the book accepts it from them: of each entry's
// fiche, the records its author signed and the installation rows its author signed, only the entrusted
// installation's row when the entry names one.
cahier_vt::MissionSignedItems collect_mission_signed_items(const std::vector<MissionSaisie>& entries);

}  // namespace qv::protocol::mission
