#pragma once
// The limits every planning event meets, and who may make which change. Pure functions of their arguments:
// no storage, no clock.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/planning/event.hpp"

namespace qv::protocol {

// The seven kinds, compared byte for byte; the last two are leave and need an assignee.
inline constexpr std::array<std::string_view, 7> kPlanningEventKinds = {
    "intervention", "reunion", "astreinte", "formation", "essai", "conge", "absence"};

// Longest event: 62 days, in minutes.
inline constexpr std::int64_t kMaxPlanningEventMinutes = 89'280;
inline constexpr std::size_t kMaxAssignees = 60;
inline constexpr std::size_t kMaxFaLinks = 30;

// The reasons of validate_planning_event, returned as they stand (plain apostrophes).
namespace planning_reason {
inline constexpr std::string_view kUnknownKind = "type d'événement inconnu";
inline constexpr std::string_view kBadTitle = "intitulé manquant ou trop long";
inline constexpr std::string_view kBadTime = "début ou fin invalide";
inline constexpr std::string_view kEndBeforeStart = "la fin doit suivre le début";
inline constexpr std::string_view kTooLong = "événement trop long (62 jours au plus)";
inline constexpr std::string_view kLeaveWithoutAgent = "congé ou absence sans agent";
inline constexpr std::string_view kBadAssignees = "agents affectés invalides";
inline constexpr std::string_view kAssignedTwice = "agent affecté deux fois";
inline constexpr std::string_view kBadPlace = "lieu invalide";
inline constexpr std::string_view kBadLinks = "liens cahier VT / FA invalides (30 FA au plus)";
inline constexpr std::string_view kTextTooLong = "texte trop long";
inline constexpr std::string_view kReasonWithoutCancel = "motif d'annulation sans annulation";
}  // namespace planning_reason

// The codes of authorize_planning_event.
namespace planning_code {
inline constexpr std::string_view kInvalid = "planning_invalid";
inline constexpr std::string_view kManagerRequired = "planning_manager_required";
inline constexpr std::string_view kInvalidCreation = "planning_invalid_creation";
inline constexpr std::string_view kDeleted = "planning_deleted";
inline constexpr std::string_view kIdentityImmutable = "planning_identity_immutable";
}  // namespace planning_code

bool is_leave_kind(std::string_view kind);

// Minutes since 1970-01-01 00:00, the text taken as written (no zone). All day: the whole text is a date
// "%Y-%m-%d" (four-digit year; month and day of one or two digits), and the end of an all-day event counts
// its whole last day. Otherwise: "%Y-%m-%dT%H:%M", without seconds or zone. None for anything else.
std::optional<std::int64_t> parse_planning_time(std::string_view text, bool all_day, bool is_end);

// None when the event is valid, else the reason of the first broken limit.
std::optional<std::string_view> validate_planning_event(const PlanningEvent& event);

// None when the change is allowed, else its code. `event` is stamped already; `stored` is the event held
// under the same identifier (none for a creation); `manager` is a project role other than agent.
std::optional<std::string_view> authorize_planning_event(const PlanningEvent& event, const PlanningEvent* stored,
                                                         std::string_view actor, bool manager);

}  // namespace qv::protocol
