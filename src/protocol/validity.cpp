/*
 * Answers yes or no on whether text maps and a project's record tree are acceptable, stopping at
 * the first broken rule. Both map checks go through one scan for size and NUL, each with its own
 * limits. The tree check applies the dated check to a record's fields before it looks at the
 * record's place in the tree.
 */
#include "protocol/validity.hpp"

#include <unordered_map>

#include "domain/text.hpp"

namespace qv::protocol {
using time::is_calendar_date;
namespace {

using qv::text::is_non_blank;

constexpr std::size_t kMaxRecords = 1000;
constexpr std::size_t kMaxTextMapEntries = 2048;
constexpr std::size_t kMaxTextMapKeyBytes = 128;
constexpr std::size_t kMaxTextMapValueBytes = 16000;
constexpr std::size_t kMaxFieldEntries = 40;
constexpr std::size_t kMaxFieldKeyBytes = 64;
constexpr std::size_t kMaxFieldValueBytes = 4000;

using qv::text::has_nul;

// Sizes count bytes, so an accented letter in UTF-8 takes two or more. An empty value passes, an
// empty key does not.
bool entries_within(const TextMap& map, std::size_t max_entries, std::size_t max_key, std::size_t max_value) {
  if (map.size() > max_entries) return false;
  for (const auto& [key, value] : map) {
    if (key.empty() || key.size() > max_key || value.size() > max_value) return false;
    if (has_nul(key) || has_nul(value)) return false;
  }
  return true;
}

}  // namespace


bool text_map_is_valid(const TextMap& map) {
  return entries_within(map, kMaxTextMapEntries, kMaxTextMapKeyBytes, kMaxTextMapValueBytes);
}

bool dated_fields_are_valid(const TextMap& map) {
  if (!entries_within(map, kMaxFieldEntries, kMaxFieldKeyBytes, kMaxFieldValueBytes)) return false;
  // Order matters: the range check below takes entries 0 and 1 as start and end.
  static const std::string kDateKeys[] = {"startDate", "endDate", "date", "installedAt"};
  for (const auto& key : kDateKeys) {
    auto it = map.find(key);
    if (it != map.end() && !it->second.empty() && !is_calendar_date(it->second)) return false;
  }
  auto start = map.find(kDateKeys[0]);
  auto end = map.find(kDateKeys[1]);
  if (start != map.end() && end != map.end() && !start->second.empty() && !end->second.empty()) {
    // Byte-wise, as the platform compares them: a received record it accepted is accepted here too. A local
    // save compares the dates as dates as well (commands/projects/details.cpp).
    if (start->second > end->second) return false;
  }
  return true;
}

bool validate_project_records(const Project& project) {
  const auto& records = project.records;
  if (records.size() > kMaxRecords) return false;
  // Holds pointers into `records`, which must not change while this map is in use.
  std::unordered_map<Uuid, const ProjectRecord*, UuidHash> seen;
  seen.reserve(records.size());
  // Gives null both for an id not met yet and for one met under another kind.
  auto earlier = [&](const Uuid& id, std::string_view kind) -> const ProjectRecord* {
    auto it = seen.find(id);
    return it != seen.end() && it->second->kind == kind ? it->second : nullptr;
  };
  for (const auto& record : records) {
    if (!dated_fields_are_valid(record.fields)) return false;
    if (seen.contains(record.id)) return false;
    static const std::string kName = "name";
    auto name = record.fields.find(kName);
    if (name == record.fields.end() || !is_non_blank(name->second)) return false;
    const auto& kind = record.kind;
    if (kind == "site") {
      if (record.parent_id) return false;
    } else if (kind == "installation") {
      if (record.parent_id && !earlier(*record.parent_id, "site")) return false;
    } else if (kind == "equipment") {
      if (!record.parent_id || !earlier(*record.parent_id, "installation")) return false;
    } else if (kind == "intervention") {
      if (record.parent_id && !earlier(*record.parent_id, "installation")) return false;
    } else {
      return false;
    }
    if (record.equipment_id) {
      if (kind != "intervention") return false;
      const ProjectRecord* equipment = earlier(*record.equipment_id, "equipment");
      // Accepted equipment has a parent, so with equipment E under installation A, an intervention
      // on E with parent B, or with none, is refused.
      if (!equipment || equipment->parent_id != record.parent_id) return false;
    }
    // Added last, so a record can't name itself as parent and no cycle can form.
    seen.emplace(record.id, &record);
  }
  return true;
}

}  // namespace qv::protocol
