// The planning limits, in the order they are checked, and who may make which change.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "protocol/planning/rules.hpp"

namespace qv::protocol {
namespace unit_protocol_planning_rules {

namespace {

// A timed event of four hours with no assignee, which passes every limit. Tests change a copy, so
// a refusal comes from the change. The author "u1" and the creation time also serve as the
// identity in the authorization test.
PlanningEvent valid_event() {
  PlanningEvent e;
  e.kind = "intervention";
  e.title = "Visite PN 4";
  e.start = "2024-03-01T08:00";
  e.end = "2024-03-01T12:00";
  e.created_by = "u1";
  e.created_at = "2024-02-01T10:00:00+00:00";
  return e;
}

// The dates must come without a time, as an all-day event refuses one. `end` names the last day
// included, so equal dates make a one-day event.
PlanningEvent all_day(std::string start, std::string end) {
  PlanningEvent e = valid_event();
  e.all_day = true;
  e.start = std::move(start);
  e.end = std::move(end);
  return e;
}

// Accounts are numbered from "acc-0" and therefore differ, which lets a list of 61 fail for its
// size and not for a repeated account.
std::vector<Assignee> agents(std::size_t n) {
  std::vector<Assignee> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"acc-" + std::to_string(i), "Agent " + std::to_string(i)});
  return out;
}

// Times are counted in minutes from 1970-01-01T00:00 and are negative before it. The end of an
// all-day event is the midnight after its last day, so "1970-01-01" gives 0 as a start and 1440 as
// an end. A timed end is not shifted: "1970-01-01T00:01" gives 1.
TEST(PlanningTime, FormsAndMinuteCounts) {
  struct Case {
    const char* text;
    bool all_day;
    bool is_end;
    // Empty means the text is refused. It must stay distinct from 0, which is the valid count for
    // 1970-01-01.
    std::optional<std::int64_t> minutes;
  } cases[] = {
      {"1970-01-01", true, false, 0},
      {"1970-01-01", true, true, 1440},
      {"1969-12-31", true, false, -1440},
      {"2024-03-01T08:00", false, false, 28'488'000},  // 19,783 days × 1,440 + 480
      {"1970-01-01T00:01", false, true, 1},
      {"2024-02-29", true, false, 19'782 * 1440},
      {"2023-02-29", true, false, std::nullopt},
      {"2024-02-30", true, false, std::nullopt},
      {"2024-03-01T08:00:00", false, false, std::nullopt},
      {"2024-03-01T08:00", true, false, std::nullopt},
      {"2024-03-01", false, false, std::nullopt},
      {"2024-03-01T24:00", false, false, std::nullopt},
      {"2024-03-01T08:60", false, false, std::nullopt},
      {"2024-03-01T08:00Z", false, false, std::nullopt},
      {"+2024-03-01", true, false, std::nullopt},
      {"20240-03-01", true, false, std::nullopt},
      {"20240-03-01T08:00", false, false, std::nullopt},
      {"+024-03-01", true, false, std::nullopt},
      {"-024-03-01T08:00", false, false, std::nullopt},
      {" 2024-03-01", true, false, std::nullopt},
      {"2024-03-01 ", true, false, std::nullopt},
      {"", true, false, std::nullopt},
  };
  // Among the refused texts, "+024-03-01" and "-024-03-01T08:00" have exactly the right length, 10
  // and 16 characters, so a length check alone would let them through: a sign is not accepted in
  // place of a year digit. Spaces at either end, a zone suffix and seconds are refused too, and
  // days are checked against the calendar, so 29 February passes in 2024 and fails in 2023.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_planning_time(c.text, c.all_day, c.is_end), c.minutes)
        << c.text << " all_day=" << c.all_day << " end=" << c.is_end;
  }
}

// Limits are tested in pairs where possible, the last accepted value and the first refused one.
// All-day and timed events share one maximum: 1 March to 1 May 2024 is 31 + 30 + 1 = 62 days, or
// 62 × 1,440 = 89,280 minutes, and a timed event may last that many minutes but not one more.
TEST(PlanningValidation, EachReasonAtItsLimit) {
  using Edit = std::function<void(PlanningEvent&)>;
  const std::string s300(300, 'a');
  // Each "é" takes two bytes in UTF-8, so this is 300 bytes in 150 characters. One more makes 302
  // bytes and is refused at 151 characters, which proves that the title limit counts bytes.
  const std::string two_byte_150 = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "é";
    return s;
  }();
  struct Case {
    const char* what;
    // Applied to a fresh valid event. An edit may also replace it whole, as the all-day rows do.
    // Strings with a NUL are built with an explicit length, since a plain literal would be cut at
    // the NUL.
    Edit edit;
    // The first reason met, or empty for a valid event. An event with a bad kind and an empty
    // title gives `kUnknownKind`, so changing the order of the checks changes the answer.
    std::optional<std::string_view> reason;
  } cases[] = {
      {"valid", [](PlanningEvent&) {}, std::nullopt},
      {"capitalised kind", [](PlanningEvent& e) { e.kind = "Intervention"; }, planning_reason::kUnknownKind},
      {"accented kind", [](PlanningEvent& e) { e.kind = "congé"; }, planning_reason::kUnknownKind},
      {"kind reported before title", [](PlanningEvent& e) { e.kind = "x"; e.title = ""; }, planning_reason::kUnknownKind},
      {"title 300 bytes", [&](PlanningEvent& e) { e.title = s300; }, std::nullopt},
      {"title 301 bytes", [&](PlanningEvent& e) { e.title = s300 + "a"; }, planning_reason::kBadTitle},
      {"title 150 two-byte chars", [&](PlanningEvent& e) { e.title = two_byte_150; }, std::nullopt},
      {"title 151 two-byte chars", [&](PlanningEvent& e) { e.title = two_byte_150 + "é"; }, planning_reason::kBadTitle},
      {"title of spaces", [](PlanningEvent& e) { e.title = "   "; }, planning_reason::kBadTitle},
      {"title of no-break spaces", [](PlanningEvent& e) { e.title = "\u00a0\u00a0"; }, planning_reason::kBadTitle},
      {"title with NUL", [](PlanningEvent& e) { e.title = std::string("a\0b", 3); }, planning_reason::kBadTitle},
      {"one all-day day", [](PlanningEvent& e) { e = all_day("2024-03-01", "2024-03-01"); }, std::nullopt},
      {"62 all-day days", [](PlanningEvent& e) { e = all_day("2024-03-01", "2024-05-01"); }, std::nullopt},
      {"63 all-day days", [](PlanningEvent& e) { e = all_day("2024-03-01", "2024-05-02"); }, planning_reason::kTooLong},
      {"all-day end before start", [](PlanningEvent& e) { e = all_day("2024-03-01", "2024-02-29"); },
       planning_reason::kEndBeforeStart},
      {"timed, equal ends", [](PlanningEvent& e) { e.end = e.start; }, planning_reason::kEndBeforeStart},
      {"timed, one minute", [](PlanningEvent& e) { e.end = "2024-03-01T08:01"; }, std::nullopt},
      {"timed, 89,280 minutes", [](PlanningEvent& e) { e.end = "2024-05-02T08:00"; }, std::nullopt},
      {"timed, 89,281 minutes", [](PlanningEvent& e) { e.end = "2024-05-02T08:01"; }, planning_reason::kTooLong},
      {"timed with seconds", [](PlanningEvent& e) { e.start = "2024-03-01T08:00:00"; }, planning_reason::kBadTime},
      {"all-day with a time", [](PlanningEvent& e) { e.all_day = true; }, planning_reason::kBadTime},
      {"leave without agent", [](PlanningEvent& e) { e.kind = "conge"; }, planning_reason::kLeaveWithoutAgent},
      {"absence without agent", [](PlanningEvent& e) { e.kind = "absence"; }, planning_reason::kLeaveWithoutAgent},
      {"leave with agent", [](PlanningEvent& e) { e.kind = "conge"; e.assignees = agents(1); }, std::nullopt},
      {"60 agents", [](PlanningEvent& e) { e.assignees = agents(60); }, std::nullopt},
      {"61 agents", [](PlanningEvent& e) { e.assignees = agents(61); }, planning_reason::kBadAssignees},
      {"blank agent name", [](PlanningEvent& e) { e.assignees = {{"a", " "}}; }, planning_reason::kBadAssignees},
      {"empty account", [](PlanningEvent& e) { e.assignees = {{"", "Anne"}}; }, planning_reason::kBadAssignees},
      {"account 65 bytes", [](PlanningEvent& e) { e.assignees = {{std::string(65, 'a'), "Anne"}}; },
       planning_reason::kBadAssignees},
      {"same account twice", [](PlanningEvent& e) { e.assignees = {{"a", "Anne"}, {"b", "B"}, {"a", "Autre"}}; },
       planning_reason::kAssignedTwice},
      {"empty baseId", [](PlanningEvent& e) { e.base_id = ""; }, planning_reason::kBadPlace},
      {"posteId 65 bytes", [](PlanningEvent& e) { e.poste_id = std::string(65, 'p'); }, planning_reason::kBadPlace},
      {"cahierId 64 bytes", [](PlanningEvent& e) { e.cahier_id = std::string(64, 'c'); }, std::nullopt},
      {"30 FA", [](PlanningEvent& e) { e.fa_ids.assign(30, "fa"); }, std::nullopt},
      {"31 FA", [](PlanningEvent& e) { e.fa_ids.assign(31, "fa"); }, planning_reason::kBadLinks},
      {"FA id 65 bytes", [](PlanningEvent& e) { e.fa_ids = {std::string(65, 'f')}; }, planning_reason::kBadLinks},
      {"notes 8,000 bytes", [](PlanningEvent& e) { e.notes.assign(8000, 'n'); }, std::nullopt},
      {"notes 8,001 bytes", [](PlanningEvent& e) { e.notes.assign(8001, 'n'); }, planning_reason::kTextTooLong},
      {"contact with NUL", [](PlanningEvent& e) { e.contact = std::string(1, '\0'); }, planning_reason::kTextTooLong},
      {"createdAt 65 bytes", [](PlanningEvent& e) { e.created_at.assign(65, '1'); }, planning_reason::kTextTooLong},
      {"updatedBy 101 bytes", [](PlanningEvent& e) { e.updated_by.assign(101, 'u'); }, planning_reason::kTextTooLong},
      // The author and time fields arrive as written by another workstation: each passes at its limit.
      {"createdBy 100 bytes", [](PlanningEvent& e) { e.created_by.assign(100, 'u'); }, std::nullopt},
      {"createdBy 101 bytes", [](PlanningEvent& e) { e.created_by.assign(101, 'u'); }, planning_reason::kTextTooLong},
      {"createdAt 64 bytes", [](PlanningEvent& e) { e.created_at.assign(64, '1'); }, std::nullopt},
      {"updatedBy 100 bytes", [](PlanningEvent& e) { e.updated_by.assign(100, 'u'); }, std::nullopt},
      {"updatedAt 64 bytes", [](PlanningEvent& e) { e.updated_at.assign(64, '1'); }, std::nullopt},
      {"updatedAt 65 bytes", [](PlanningEvent& e) { e.updated_at.assign(65, '1'); }, planning_reason::kTextTooLong},
      {"reason without cancel", [](PlanningEvent& e) { e.cancel_reason = "pluie"; },
       planning_reason::kReasonWithoutCancel},
      {"reason with cancel", [](PlanningEvent& e) { e.cancel_reason = "pluie"; e.cancelled = true; }, std::nullopt},
  };
  // An all-day end one day before its start gives a length of zero, not a negative one: the end of
  // 29 February is the midnight that starts 1 March. It is refused like a timed event with equal
  // ends, so the end must lie strictly after the start.
  for (const auto& c : cases) {
    PlanningEvent e = valid_event();
    c.edit(e);
    EXPECT_EQ(validate_planning_event(e), c.reason) << c.what;
  }
}

// The rows with two grounds for refusal fix the order of the checks. An invalid event from an
// agent gives `kInvalid`, not `kManagerRequired`. A moved identity on a deleted event gives
// `kIdentityImmutable`, not `kDeleted`.
TEST(PlanningAuthorization, CodesInOrder) {
  const PlanningEvent event = valid_event();
  PlanningEvent invalid = event;
  invalid.title = "";
  PlanningEvent moved = event;
  // One second later than the stored creation time is enough to count as another identity.
  moved.created_at = "2024-02-01T10:00:01+00:00";
  PlanningEvent deleted = event;
  deleted.deleted = true;
  // Differs from the stored deleted event by its notes alone. Sending the deleted event again
  // unchanged is accepted, so a repeat does no harm, but an edit to it is refused.
  PlanningEvent deleted_edit = deleted;
  deleted_edit.notes = "changé";
  PlanningEvent deleting = event;
  deleting.deleted = true;
  struct Case {
    const char* what;
    // A reference, so the events above must outlive the table.
    const PlanningEvent& event;
    // Null means that nothing is stored yet, hence a creation, where the actor must be the event's
    // author. On an update the author may be someone else: "u2" may change an event created by
    // "u1" if he is a manager.
    const PlanningEvent* stored;
    const char* actor;
    bool manager;
    std::optional<std::string_view> code;
  } cases[] = {
      {"creation by its author", event, nullptr, "u1", true, std::nullopt},
      {"creation for someone else", event, nullptr, "u2", true, planning_code::kInvalidCreation},
      {"agent, valid", event, nullptr, "u1", false, planning_code::kManagerRequired},
      {"agent, invalid", invalid, nullptr, "u1", false, planning_code::kInvalid},
      {"update by another manager", event, &event, "u2", true, std::nullopt},
      {"identity moved", moved, &event, "u1", true, planning_code::kIdentityImmutable},
      {"identity moved on a deleted event", moved, &deleted, "u1", true, planning_code::kIdentityImmutable},
      {"deleted, unchanged", deleted, &deleted, "u1", true, std::nullopt},
      {"deleted, notes changed", deleted_edit, &deleted, "u1", true, planning_code::kDeleted},
      {"deleting", deleting, &event, "u1", true, std::nullopt},
  };
  // Empty means that the change is allowed.
  for (const auto& c : cases) EXPECT_EQ(authorize_planning_event(c.event, c.stored, c.actor, c.manager), c.code) << c.what;
}

}  // namespace
}  // namespace unit_protocol_planning_rules
}  // namespace qv::protocol
