// The planning commands' own rules: refusal messages, the event identifier of a mission, the changed mark
// and the export checks.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/planning/planning.hpp"
#include "protocol/planning/rules.hpp"

namespace qv::commands::planning {
namespace unit_commands_planning_rules {

namespace {

// A complete event whose end follows its start and whose title is filled. The tests below get a
// fresh copy from each call and change only the field they are about.
protocol::PlanningEvent event() {
  protocol::PlanningEvent e;
  e.kind = "reunion";
  e.title = "Point";
  e.start = "2024-03-01T08:00";
  e.end = "2024-03-01T09:00";
  e.created_by = "u1";
  e.created_at = "2024-02-01T10:00:00+00:00";
  return e;
}

TEST(PlanningMessages, EveryCodeAndTheFallback) {
  protocol::PlanningEvent blank = event();
  // A title made of a single space counts as missing, so this event has one known defect for the
  // message to name.
  blank.title = " ";
  struct Case {
    // Rows hold a reference, not a copy. A temporary from event() bound inside this braced
    // initialiser lives as long as the array, and blank is declared before it.
    const protocol::PlanningEvent& e;
    std::string code;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {event(), "planning_manager_required", ErrorKind::Forbidden,
       "Le planning est tenu par le responsable VT du chantier ; les agents le consultent."},
      {event(), "planning_invalid_creation", ErrorKind::Validation, "Événement incohérent : rechargez le planning."},
      {event(), "planning_identity_immutable", ErrorKind::Validation, "Événement incohérent : rechargez le planning."},
      {event(), "planning_deleted", ErrorKind::Validation, "Cet événement a été retiré du planning."},
      {blank, "planning_invalid", ErrorKind::Validation, "Événement incomplet : intitulé manquant ou trop long."},
      {event(), "planning_invalid", ErrorKind::Validation, "Événement incomplet : vérifiez les champs."},
      {blank, "autre_code", ErrorKind::Validation, "Événement incomplet : intitulé manquant ou trop long."},
  };
  // The same code can give two texts: "planning_invalid" names the title when it is blank and
  // otherwise asks to check the fields. An unknown code such as "autre_code" falls back to that
  // same reasoning about the event.
  for (const auto& c : cases) {
    const AppError e = planning_error_message(c.e, c.code);
    EXPECT_EQ(e.kind(), c.kind) << c.code;
    EXPECT_EQ(e.message(), c.message) << c.code;
  }
}

TEST(PlanningMissionId, FourFormsOneIdentifier) {
  // The mission's digits with one changed: the third group 4c1b becomes 8c1b. The event therefore
  // gets its own identifier, yet the same mission leads back to the same event.
  const std::string want = "0b3f6c9e-5d2a-8c1b-9e7f-2a6d8c4b1e00";
  // Upper case, no hyphens, braces and the urn prefix are spellings of one UUID. If they gave
  // different identifiers, one mission could end up with several events.
  for (const char* form : {"0B3F6C9E-5D2A-4C1B-9E7F-2A6D8C4B1E00", "0b3f6c9e5d2a4c1b9e7f2a6d8c4b1e00",
                           "{0b3f6c9e-5d2a-4c1b-9e7f-2a6d8c4b1e00}", "urn:uuid:0b3f6c9e-5d2a-4c1b-9e7f-2a6d8c4b1e00"}) {
    EXPECT_EQ(planning_event_id_for_mission(form), want) << form;
  }
  // Refusal covers near misses too: a last group of 11 digits instead of 12, and a full identifier
  // followed by a space, which is not trimmed.
  for (const char* bad : {"abc", "", "0b3f6c9e-5d2a-4c1b-9e7f-2a6d8c4b1e0", "0b3f6c9e-5d2a-4c1b-9e7f-2a6d8c4b1e00 "})
    EXPECT_FALSE(planning_event_id_for_mission(bad)) << bad;
}

TEST(PlanningChangedMark, InstantsThenText) {
  struct Case {
    const char* what;
    std::string updated_by;
    std::string updated_at;
    // No value means the user has never opened the planning, and then nothing is marked as
    // changed.
    std::optional<std::string> seen_at;
    bool changed;
  } cases[] = {
      {"saved by me", "me", "2026-01-02T00:00:00+00:00", "2026-01-01T00:00:00+00:00", false},
      {"never looked", "other", "2026-01-02T00:00:00+00:00", std::nullopt, false},
      {"no update time", "other", "", "2026-01-01T00:00:00+00:00", false},
      {"after the look", "other", "2026-01-02T00:00:00+00:00", "2026-01-01T00:00:00+00:00", true},
      {"before the look", "other", "2025-12-31T00:00:00+00:00", "2026-01-01T00:00:00+00:00", false},
      {"same instant", "other", "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", false},
      // A platform writing "Z" or a fraction: the same instant is not newer, a later one is.
      {"same instant as Z", "other", "2026-01-01T00:00:00Z", "2026-01-01T00:00:00+00:00", false},
      {"same instant with zero fraction", "other", "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00+00:00", false},
      {"later, in another offset", "other", "2026-01-01T01:00:01+01:00", "2026-01-01T00:00:00+00:00", true},
      {"earlier, in another offset", "other", "2026-01-01T00:30:00+01:00", "2026-01-01T00:00:00+00:00", false},
      {"a nanosecond later", "other", "2026-01-01T00:00:00.000000001Z", "2026-01-01T00:00:00+00:00", true},
      {"far future", "other", "2999-01-01T00:00:00Z", "2026-12-17T17:08:26.645925398+00:00", true},
      {"unreadable: byte order", "other", "2026-01-01 x", "2026-01-01", true},
      {"unreadable, the same text", "other", "2026-01-01 x", "2026-01-01 x", false},
      {"only the update readable", "other", "2026-01-02T00:00:00+00:00", "hier", false},
      {"only the look readable", "other", "x", "2026-01-02T00:00:00+00:00", true},
  };
  // Readable times are compared as instants: 01:00:01+01:00 is 00:00:01 UTC, one second after the
  // look, while 00:30+01:00 is 23:30 UTC the day before, though its text sorts higher. If either
  // side is unreadable the raw text decides: "2026…" sorts before "hier", and "x" after "2026…".
  // The year 2999 lies beyond what a signed 64-bit count of nanoseconds since 1970 can hold, which
  // ends in 2262.
  for (const auto& c : cases) {
    protocol::PlanningEvent e = event();
    e.updated_by = c.updated_by;
    e.updated_at = c.updated_at;
    EXPECT_EQ(planning_changed(e, "me", c.seen_at), c.changed) << c.what;
  }
}

// Pads with 'x' up to size and never shortens: with the default 0 the text is returned as it is.
std::vector<std::uint8_t> bytes_of(std::string_view text, std::size_t size = 0) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  if (size > out.size()) out.resize(size, 'x');
  return out;
}

TEST(PlanningExport, KindContentAndName) {
  // The extension is matched without regard to case, and a name that does not end in ".ics" is
  // treated as a PDF, including the bare word "ics", which has no dot.
  EXPECT_TRUE(export_kind("Planning.ICS").calendar);
  EXPECT_EQ(export_kind("Planning.ICS").filter_name, "Agenda iCal");
  EXPECT_FALSE(export_kind("planning.txt").calendar);
  EXPECT_EQ(export_kind("planning.txt").extension, "pdf");
  EXPECT_FALSE(export_kind("ics").calendar);

  const ExportKind ics = export_kind("p.ics");
  const ExportKind pdf = export_kind("p.pdf");
  struct Case {
    const ExportKind& kind;
    std::vector<std::uint8_t> bytes;
    bool valid;
  } cases[] = {
      {ics, bytes_of("BEGIN:VCALENDAR"), true},
      {ics, bytes_of("BEGIN:VCALENDA"), false},
      {ics, bytes_of("begin:vcalendar\r\n"), false},
      {ics, bytes_of("%PDF-1.7"), false},
      {pdf, bytes_of("%PDF-"), true},
      {pdf, bytes_of("%PDF"), false},
      {pdf, bytes_of("%PDF-", kMaxExportBytes), true},
      {pdf, bytes_of("%PDF-", kMaxExportBytes + 1), false},
      {ics, bytes_of("BEGIN:VCALENDAR", kMaxExportBytes + 1), false},
  };
  // Valid content starts with the exact marker of its kind, in the same case, and holds at most
  // kMaxExportBytes: that size passes and one byte more fails, even behind a correct marker.
  for (const auto& c : cases) EXPECT_EQ(export_content_is_valid(c.kind, c.bytes), c.valid) << c.bytes.size();

  // Characters that separate folders or drives become hyphens one for one, so the name cannot
  // point into another folder.
  EXPECT_EQ(proposed_export_name("a:b/c\\d.ics", ics), "a-b-c-d.ics");
  // The length 7 is given because a plain literal would stop at the zero byte and leave only "a".
  EXPECT_EQ(proposed_export_name(std::string("a\0b.pdf", 7), pdf), "a-b.pdf");
  // No hidden file, no folder's name, nothing blank: the planning's own name.
  EXPECT_EQ(proposed_export_name("..", pdf), "Planning.pdf");
  EXPECT_EQ(proposed_export_name(" ", ics), "Planning.ics");
  EXPECT_EQ(proposed_export_name(".planning.ics", ics), "planning.ics");
  // The extension is not corrected to match the kind: a PDF may be proposed as "planning.txt".
  EXPECT_EQ(proposed_export_name("planning.txt", pdf), "planning.txt");
  std::string long_name;
  // Each "é" takes two bytes in UTF-8. The first 150 characters are 300 bytes; cutting to 255
  // would split a character, so 127 of them remain, 254 bytes.
  for (int i = 0; i < 200; ++i) long_name += "é";
  // The first 150 characters of the name as sent (its extension goes with the cut), then within 255 bytes on a
  // character boundary.
  EXPECT_EQ(proposed_export_name(long_name + ".ics", ics), long_name.substr(0, 254));
  EXPECT_EQ(proposed_export_name(std::string(200, 'p') + ".ics", ics), std::string(150, 'p'));
  // 146 letters and the four characters of ".ics" make exactly 150, so the extension survives;
  // above, 200 letters lose it.
  EXPECT_EQ(proposed_export_name(std::string(146, 'p') + ".ics", ics), std::string(146, 'p') + ".ics");
}

}  // namespace
}  // namespace unit_commands_planning_rules
}  // namespace qv::commands::planning
