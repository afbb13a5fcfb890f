/*
 * Checks which projects and sheets payload_is_valid accepts, mostly by standing one step on either
 * side of a limit. In the tables each case takes a fresh valid value, applies one change and
 * compares the answer, so a wrong answer points to that change. The record tree cases also go to
 * validate_project_records directly, and both answers must agree. The closing tests cover other
 * payload kinds and calendar dates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/sync/outbox.hpp"
#include "protocol/validity.hpp"

namespace unit_protocol_validity {
namespace {

using namespace qv::protocol;

// Spreads the number over the last two bytes, so values from 0 to 65535 give distinct ids: 1000
// becomes 3 and 232. With the low byte alone, the list of 1,000 records would repeat an id at 256.
Uuid uuid(int n) {
  Uuid u;
  u.bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
  u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  u.bytes[6] = 0x40;
  return u;
}

// Takes any ids without checking them, which lets the cases build broken trees. The name is filled
// in because a record without one is refused.
ProjectRecord record(int id, std::string kind, std::optional<int> parent = {}, std::optional<int> equipment = {}) {
  ProjectRecord r;
  r.id = uuid(id);
  r.kind = std::move(kind);
  if (parent) r.parent_id = uuid(*parent);
  if (equipment) r.equipment_id = uuid(*equipment);
  r.fields = {{"name", "R" + std::to_string(id)}};
  return r;
}

// Cases reach these records by position, and each id is its position plus one: records[3] is
// intervention 4, under installation 2 and on equipment 3, while records[4] names neither.
// Reordering this list would change what the cases test. The two dates are equal, which is the
// closest accepted pair.
Project valid_project() {
  Project p;
  p.name = "Poste";
  p.number = "P-1";
  p.status = "active";
  p.details = {{"startDate", "2024-02-01"}, {"endDate", "2024-02-01"}};
  p.records = {record(1, "site"), record(2, "installation", 1), record(3, "equipment", 2),
               record(4, "intervention", 2, 3), record(5, "intervention")};
  return p;
}

Sheet valid_sheet() {
  Sheet s;
  s.title = "Calcul";
  s.inputs = {{"a", "1"}};
  s.result = nlohmann::json::object();
  return s;
}

// The keys k0, k1 and so on are distinct, so the map has exactly n entries. Assigning it replaces
// what was there, a record's name included.
TextMap entries(std::size_t n) {
  TextMap m;
  for (std::size_t i = 0; i < n; ++i) m["k" + std::to_string(i)] = "v";
  return m;
}

struct Case {
  const char* name;
  std::function<void(Project&)> change;
  bool valid;
};

TEST(Validity, ProjectBoundaries) {
  // Each é takes two bytes in UTF-8, so this makes 200 bytes, exactly the limit for a name. One
  // case captures the string by reference, so it has to outlive the table.
  const std::string two_byte_100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "é";
    return s;
  }();
  // Lengths are in bytes. The strings with a NUL are built with an explicit length of 3, since a
  // constructor given the literal alone would stop at the zero byte. An empty startDate counts as
  // not given, so it is accepted although it is no date.
  const std::vector<Case> cases = {
      {"reference", [](Project&) {}, true},
      {"name 200 bytes", [](Project& p) { p.name = std::string(200, 'n'); }, true},
      {"name 201 bytes", [](Project& p) { p.name = std::string(201, 'n'); }, false},
      {"name of 100 two-byte characters", [&](Project& p) { p.name = two_byte_100; }, true},
      {"name of spaces and tabs", [](Project& p) { p.name = " \t "; }, false},
      {"name of no-break and ideographic spaces", [](Project& p) { p.name = "\u00a0\u3000\u2028"; }, false},
      {"name with spaces around", [](Project& p) { p.name = "  x  "; }, true},
      {"number 100 bytes", [](Project& p) { p.number = std::string(100, '1'); }, true},
      {"number 101 bytes", [](Project& p) { p.number = std::string(101, '1'); }, false},
      {"blank number", [](Project& p) { p.number = ""; }, false},
      {"status with capital", [](Project& p) { p.status = "Active"; }, false},
      {"status with trailing space", [](Project& p) { p.status = "active "; }, false},
      {"status archivé", [](Project& p) { p.status = "archivé"; }, false},
      {"status preparation", [](Project& p) { p.status = "preparation"; }, true},
      {"details 40 entries", [](Project& p) { p.details = entries(40); }, true},
      {"details 41 entries", [](Project& p) { p.details = entries(41); }, false},
      {"details key 64 bytes", [](Project& p) { p.details[std::string(64, 'k')] = "v"; }, true},
      {"details key 65 bytes", [](Project& p) { p.details[std::string(65, 'k')] = "v"; }, false},
      {"details empty key", [](Project& p) { p.details[""] = "v"; }, false},
      {"details value 4000 bytes", [](Project& p) { p.details["k"] = std::string(4000, 'v'); }, true},
      {"details value 4001 bytes", [](Project& p) { p.details["k"] = std::string(4001, 'v'); }, false},
      {"NUL in a value", [](Project& p) { p.details["k"] = std::string("a\0b", 3); }, false},
      {"NUL in a key", [](Project& p) { p.details[std::string("a\0b", 3)] = "v"; }, false},
      {"empty startDate not read", [](Project& p) { p.details["startDate"] = ""; }, true},
      {"startDate month 13", [](Project& p) { p.details["startDate"] = "2024-13-01"; }, false},
      {"date 29 February of a leap year", [](Project& p) { p.details["date"] = "2024-02-29"; }, true},
      {"date 29 February otherwise", [](Project& p) { p.details["date"] = "2023-02-29"; }, false},
      {"startDate after endDate",
       [](Project& p) {
         p.details["startDate"] = "2024-02-01";
         p.details["endDate"] = "2024-01-31";
       },
       false},
      {"equal dates", [](Project& p) { p.details["endDate"] = p.details["startDate"]; }, true},
      // The order is the texts' byte order, as the platform compares them, not the calendar's.
      {"one-digit month before a two-digit one",
       [](Project& p) {
         // The texts first differ at the sixth character: 9 is greater than 1, so the start counts
         // as later than the end and the project is refused, although September comes before
         // October. The next case swaps the two and is accepted for the same reason.
         p.details["startDate"] = "2024-9-30";
         p.details["endDate"] = "2024-10-01";
       },
       false},
      {"two-digit month before a one-digit one",
       [](Project& p) {
         p.details["startDate"] = "2024-10-01";
         p.details["endDate"] = "2024-9-30";
       },
       true},
      {"company blank name", [](Project& p) { p.company = Company{uuid(90), " "}; }, false},
      {"company 200 bytes", [](Project& p) { p.company = Company{uuid(90), std::string(200, 'c')}; }, true},
      {"company 201 bytes", [](Project& p) { p.company = Company{uuid(90), std::string(201, 'c')}; }, false},
      {"record installedAt not a date",
       [](Project& p) { p.records[1].fields["installedAt"] = "hier"; }, false},
      {"record fields 41 entries",
       [](Project& p) {
         // Forty entries and the name make 41. Without the name the record would be refused for
         // lacking it, and the limit would go untested.
         p.records[0].fields = entries(40);
         p.records[0].fields["name"] = "x";
       },
       false},
  };
  for (const auto& c : cases) {
    Project p = valid_project();
    c.change(p);
    EXPECT_EQ(qv::database::payload_is_valid(Payload{p}), c.valid) << c.name;
  }
}

TEST(Validity, RecordTreeBoundaries) {
  // A parent or an equipment has to be listed above the record that names it. A site has no
  // parent, an installation may have a site or nothing, an equipment needs an installation, and an
  // intervention may have an installation. An intervention can name an equipment only when both
  // are under the same installation.
  const std::vector<Case> cases = {
      {"no records", [](Project& p) { p.records.clear(); }, true},
      {"1,000 records",
       [](Project& p) {
         p.records.clear();
         for (int i = 0; i < 1000; ++i) p.records.push_back(record(i, "site"));
       },
       true},
      {"1,001 records",
       [](Project& p) {
         // The reference records are removed first because the loop would repeat their ids. The
         // ids 0 to 1000 are distinct, so only the count can cause the refusal.
         p.records.clear();
         for (int i = 0; i < 1001; ++i) p.records.push_back(record(i, "site"));
       },
       false},
      {"installation before its site", [](Project& p) { std::swap(p.records[0], p.records[1]); }, false},
      {"installation without parent", [](Project& p) { p.records[1].parent_id.reset(); }, true},
      {"installation under an installation", [](Project& p) { p.records.push_back(record(6, "installation", 2)); }, false},
      {"site with parent", [](Project& p) { p.records[0].parent_id = uuid(9); }, false},
      {"equipment without parent", [](Project& p) { p.records.push_back(record(6, "equipment")); }, false},
      {"equipment under a site", [](Project& p) { p.records.push_back(record(6, "equipment", 1)); }, false},
      {"intervention under a site", [](Project& p) { p.records.push_back(record(6, "intervention", 1)); }, false},
      {"parent naming itself", [](Project& p) { p.records.push_back(record(6, "installation", 6)); }, false},
      {"kind with capital", [](Project& p) { p.records[0].kind = "Site"; }, false},
      {"unknown kind", [](Project& p) { p.records.push_back(record(6, "building")); }, false},
      {"same id twice", [](Project& p) { p.records.push_back(record(1, "site")); }, false},
      {"fields without name", [](Project& p) { p.records[0].fields.erase("name"); }, false},
      {"blank name", [](Project& p) { p.records[0].fields["name"] = "\t"; }, false},
      {"intervention on equipment of another installation",
       [](Project& p) {
         // Equipment 3 belongs to installation 2, while the new intervention sits under 7.
         // Installation 7 is valid in itself, so the mismatch is what is refused.
         p.records.push_back(record(7, "installation", 1));
         p.records.push_back(record(8, "intervention", 7, 3));
       },
       false},
      {"intervention without parent naming equipment", [](Project& p) { p.records[4].equipment_id = uuid(3); }, false},
      {"intervention naming an installation as equipment", [](Project& p) { p.records[3].equipment_id = uuid(2); }, false},
      {"intervention naming a later equipment",
       [](Project& p) {
         // Equipment 6 would be accepted if it stood before the intervention; here only its place
         // in the list is wrong.
         p.records[3].equipment_id = uuid(6);
         p.records.push_back(record(6, "equipment", 2));
       },
       false},
      {"installation with equipment", [](Project& p) { p.records[1].equipment_id = uuid(3); }, false},
  };
  for (const auto& c : cases) {
    Project p = valid_project();
    c.change(p);
    EXPECT_EQ(validate_project_records(p), c.valid) << c.name;
    // These changes touch records only, so the rest of the project stays valid and the two checks
    // must give the same answer.
    EXPECT_EQ(qv::database::payload_is_valid(Payload{p}), c.valid) << c.name;
  }
}

TEST(Validity, SheetBoundaries) {
  struct SheetCase {
    const char* name;
    std::function<void(Sheet&)> change;
    bool valid;
  };
  // A deleted sheet may not carry a version. Limits for inputs are wider than for project details:
  // 2,048 entries against 40. An input value may be empty, and completedAt and createdAt are
  // bounded in length only, since 64 letters pass.
  const std::vector<SheetCase> cases = {
      {"reference", [](Sheet&) {}, true},
      {"deleted without version", [](Sheet& s) { s.deleted = true; }, true},
      {"deleted with version",
       [](Sheet& s) {
         s.deleted = true;
         s.version = FrozenVersion{uuid(1), "2024-01-01T00:00:00+00:00"};
       },
       false},
      {"title 500 bytes", [](Sheet& s) { s.title = std::string(500, 't'); }, true},
      {"title 501 bytes", [](Sheet& s) { s.title = std::string(501, 't'); }, false},
      {"blank title", [](Sheet& s) { s.title = "\u2003"; }, false},
      {"inputs 2,048 entries", [](Sheet& s) { s.inputs = entries(2048); }, true},
      {"inputs 2,049 entries", [](Sheet& s) { s.inputs = entries(2049); }, false},
      {"inputs key 128 bytes", [](Sheet& s) { s.inputs[std::string(128, 'k')] = ""; }, true},
      {"inputs key 129 bytes", [](Sheet& s) { s.inputs[std::string(129, 'k')] = ""; }, false},
      {"inputs value 16,000 bytes", [](Sheet& s) { s.inputs["k"] = std::string(16000, 'v'); }, true},
      {"inputs value 16,001 bytes", [](Sheet& s) { s.inputs["k"] = std::string(16001, 'v'); }, false},
      {"completedAt 64 bytes", [](Sheet& s) { s.completed_at = std::string(64, 'c'); }, true},
      {"completedAt 65 bytes", [](Sheet& s) { s.completed_at = std::string(65, 'c'); }, false},
      {"version createdAt 64 bytes", [](Sheet& s) { s.version = FrozenVersion{uuid(1), std::string(64, 'c')}; }, true},
      {"version createdAt 65 bytes", [](Sheet& s) { s.version = FrozenVersion{uuid(1), std::string(65, 'c')}; }, false},
  };
  for (const auto& c : cases) {
    Sheet s = valid_sheet();
    c.change(s);
    EXPECT_EQ(qv::database::payload_is_valid(Payload{s}), c.valid) << c.name;
  }
}

// Reading a kind does not make it valid: this payload is parsed without error and still refused by
// the check.
TEST(Validity, KindsWithoutTheirCheckAreNotQueued) {
  auto p = payload_from_json(R"({"kind":"procedure_session","data":{}})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(qv::database::payload_is_valid(*p));
  // A family with its record type answers by its own check.
  MapFeature feature;
  feature.kind = "pylone";
  EXPECT_FALSE(qv::database::payload_is_valid(Payload{feature}));
}

// Month and day may have one digit, but a two-digit year is refused. 2000 is a leap year because
// 400 divides it; 1900 is divisible by 100 but not by 400, so its 29 February is refused.
TEST(Validity, CalendarDates) {
  for (const char* date : {"2024-01-31", "2024-1-5", "2000-02-29"}) EXPECT_TRUE(qv::time::is_calendar_date(date)) << date;
  for (const char* date : {"2024-04-31", "1900-02-29", "24-01-01", "2024-001-01", "2024-01-01T", "2024/01/01", "",
                           "2024-00-10", "2024-01-00", "+024-01-01"}) {
    EXPECT_FALSE(qv::time::is_calendar_date(date)) << date;
  }
}

}  // namespace

}  // namespace unit_protocol_validity
