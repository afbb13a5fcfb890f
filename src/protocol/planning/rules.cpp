/*
 * Decides whether a planning event is well formed and whether an actor may store it.
 * authorize_planning_event runs validate_planning_event first, then checks the role, then compares
 * with the stored event or, for a creation, with the actor. Times are compared as whole minutes
 * from parse_planning_time, and text limits count bytes.
 */
#include "protocol/planning/rules.hpp"

#include <algorithm>
#include <chrono>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <date/date.h>

#include "domain/text.hpp"
#include "protocol/project_document.hpp"

namespace qv::protocol {
namespace {

namespace reason = planning_reason;

using qv::text::has_nul;

// 1 to `max` bytes, no NUL.
bool is_short_id(std::string_view text, std::size_t max = 64) { return !text.empty() && check_text_length(text, max); }

bool is_filled(std::string_view text, std::size_t max) {
  return text.size() <= max && qv::text::is_non_blank(text) && !has_nul(text);
}

// The date library reads a signed year of any width; the stored forms start with a four-digit year.
bool starts_with_year(std::string_view text) {
  // The size test comes before text[4] is read. "12024-01-01" fails because its fifth character is
  // a digit.
  if (text.size() < 5 || text[4] != '-') return false;
  return std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

template <class Time>
bool parse_whole(std::string_view text, const char* format, Time& out) {
  std::istringstream in{std::string(text)};
  // The classic locale keeps the result independent of the process's global locale.
  in.imbue(std::locale::classic());
  in >> date::parse(format, out);
  // fail() is tested first because peek() also gives end of file on a failed stream. Text left
  // over is refused: "2024-03-01T08:30Z" stops at the Z.
  return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

}  // namespace

bool is_leave_kind(std::string_view kind) { return kind == "conge" || kind == "absence"; }

std::optional<std::int64_t> parse_planning_time(std::string_view text, bool all_day, bool is_end) {
  using namespace std::chrono;
  if (!starts_with_year(text)) return std::nullopt;
  if (all_day) {
    date::sys_days day;
    if (!parse_whole(text, "%Y-%m-%d", day)) return std::nullopt;
    std::int64_t minutes = static_cast<std::int64_t>(day.time_since_epoch().count()) * 1440;
    // "1970-01-02" gives 1440 as a start and 2880 as an end, so an all-day event with the same
    // date twice lasts one day.
    return is_end ? minutes + 1440 : minutes;
  }
  date::sys_time<minutes> at;
  if (!parse_whole(text, "%Y-%m-%dT%H:%M", at)) return std::nullopt;
  // is_end plays no part here: "1970-01-02T08:30" gives 1440 + 510 = 1950 either way.
  return static_cast<std::int64_t>(at.time_since_epoch().count());
}

std::optional<std::string_view> validate_planning_event(const PlanningEvent& e) {
  if (std::find(kPlanningEventKinds.begin(), kPlanningEventKinds.end(), e.kind) == kPlanningEventKinds.end()) {
    return reason::kUnknownKind;
  }
  if (!is_filled(e.title, 300)) return reason::kBadTitle;
  const auto start = parse_planning_time(e.start, e.all_day, false);
  const auto end = parse_planning_time(e.end, e.all_day, true);
  // Must precede the comparisons below, which dereference both times.
  if (!start || !end) return reason::kBadTime;
  if (*end <= *start) return reason::kEndBeforeStart;
  // Exactly 62 days passes: all day from 2024-01-01 to 2024-03-02 gives 89280 minutes, and one day
  // more is refused.
  if (*end - *start > kMaxPlanningEventMinutes) return reason::kTooLong;
  if (is_leave_kind(e.kind) && e.assignees.empty()) return reason::kLeaveWithoutAgent;
  if (e.assignees.size() > kMaxAssignees) return reason::kBadAssignees;
  for (const auto& a : e.assignees) {
    if (!is_short_id(a.account) || !is_filled(a.name, 300)) return reason::kBadAssignees;
  }
  // Sorting views leaves the event's own order alone and brings equal accounts side by side. Two
  // agents may share a name, but not an account.
  std::vector<std::string_view> accounts;
  accounts.reserve(e.assignees.size());
  for (const auto& a : e.assignees) accounts.emplace_back(a.account);
  std::sort(accounts.begin(), accounts.end());
  if (std::adjacent_find(accounts.begin(), accounts.end()) != accounts.end()) return reason::kAssignedTwice;
  // An absent identifier is accepted; one present but empty is refused.
  if ((e.base_id && !is_short_id(*e.base_id)) || (e.poste_id && !is_short_id(*e.poste_id))) return reason::kBadPlace;
  if ((e.cahier_id && !is_short_id(*e.cahier_id)) || e.fa_ids.size() > kMaxFaLinks ||
      !std::all_of(e.fa_ids.begin(), e.fa_ids.end(), [](const std::string& id) { return is_short_id(id); })) {
    return reason::kBadLinks;
  }
  // These texts may be empty. A NUL in one of them gives the same reason as excess length.
  const std::pair<const std::string*, std::size_t> texts[] = {
      {&e.location, 300},  {&e.notes, 8000},      {&e.equipment, 8000}, {&e.authorization, 300},
      {&e.contact, 300},   {&e.cancel_reason, 8000}, {&e.created_by, 100}, {&e.created_at, 64},
      {&e.updated_by, 100}, {&e.updated_at, 64},
  };
  for (const auto& [text, limit] : texts) {
    if (!check_text_length(*text, limit)) return reason::kTextTooLong;
  }
  // The reverse is accepted: an event may be cancelled without a reason.
  if (!e.cancelled && !e.cancel_reason.empty()) return reason::kReasonWithoutCancel;
  return std::nullopt;
}

std::optional<std::string_view> authorize_planning_event(const PlanningEvent& event, const PlanningEvent* stored,
                                                         std::string_view actor, bool manager) {
  // The precise reason is dropped for a single code, and an invalid event gets it whatever the
  // actor's role.
  if (validate_planning_event(event)) return planning_code::kInvalid;
  if (!manager) return planning_code::kManagerRequired;
  if (stored) {
    if (event.created_by != stored->created_by || event.created_at != stored->created_at) {
      return planning_code::kIdentityImmutable;
    }
    // Sending the deleted event again unchanged is accepted, so a repeat does no harm; a
    // difference in any field, such as updated_at, is refused.
    if (stored->deleted && !(event == *stored)) return planning_code::kDeleted;
    return std::nullopt;
  }
  if (event.created_by != actor) return planning_code::kInvalidCreation;
  return std::nullopt;
}

}  // namespace qv::protocol
