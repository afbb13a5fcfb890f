#include "commands/projects/details.hpp"

#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "protocol/validity.hpp"

namespace qv::commands::projects {
namespace {


using qv::text::has_nul;

}  // namespace

Status check_details_map(const TextMap& map) {
  if (map.size() > kDetailsMaxEntries) return fail(AppError::validation(kDetailsTooLongMessage));
  for (const auto& [key, value] : map) {
    if (key.size() > kDetailsMaxKeyBytes || value.size() > kDetailsMaxValueBytes) {
      return fail(AppError::validation(kDetailsTooLongMessage));
    }
  }
  static const std::string kDateKeys[] = {"startDate", "endDate", "date", "installedAt"};
  for (const auto& key : kDateKeys) {
    auto it = map.find(key);
    if (it != map.end() && !it->second.empty() && !time::is_calendar_date(it->second)) {
      return fail(AppError::validation(kDetailsBadDateMessage));
    }
  }
  auto start = map.find(kDateKeys[0]);
  auto end = map.find(kDateKeys[1]);
  if (start != map.end() && end != map.end() && !start->second.empty() && !end->second.empty()) {
    // Byte order of the texts; the calendar order too, so that a date written with a one-digit month or
    // day ("2024-9-30") cannot slip past the check and then be refused by replication.
    if (start->second > end->second ||
        *time::read_calendar_date(start->second) > *time::read_calendar_date(end->second)) {
      return fail(AppError::validation(kDetailsDateOrderMessage));
    }
  }
  // A map saved here must always be accepted by the platform, which refuses these too; checked last so that
  // every map refused by the rules above gets their own message.
  for (const auto& [key, value] : map) {
    if (key.empty() || has_nul(key) || has_nul(value)) return fail(AppError::validation(kDetailsInvalidMessage));
  }
  return {};
}

Result<TextMap> read_details_map(std::string_view text) {
  auto map = json::from_json<TextMap>(text);
  if (!map) return fail(AppError::validation(kDetailsUnreadableMessage));
  return std::move(*map);
}

Result<std::string> text_map_to_json(const TextMap& map) {
  std::string text = json::to_json(map);
  if (text.empty()) return fail(AppError::validation(kDetailsInvalidMessage));
  return text;
}

}  // namespace qv::commands::projects
