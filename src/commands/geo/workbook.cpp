// The raw parts of a stored workbook for the page: XML and relationship parts under xl/ as text, pictures
// as Base64. Bounded in entries and in bytes actually decompressed, whatever sizes the archive declares.

#include <map>

#include "commands/geo/geo.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "guards/scope.hpp"
#include "platform/zip_package.hpp"

namespace qv::commands::geo {
namespace {

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> tails) {
  for (std::string_view t : tails) {
    if (name.ends_with(t)) return true;
  }
  return false;
}

AppError too_large() { return AppError::validation(kWorkbookTooLargeMessage); }

}  // namespace

Result<nlohmann::json> read_workbook_parts(std::span<const std::uint8_t> bytes) {
  const auto archive = platform::ZipReader::open(bytes);
  if (!archive) return fail(AppError::validation(kUnreadableWorkbookMessage));
  const auto entries = archive->entry_count();
  if (!entries) return fail(AppError::validation(kUnreadableWorkbookMessage));
  if (*entries > kMaxWorkbookEntries) return fail(AppError::validation(kTooManyEntriesMessage));

  std::map<std::string, std::string> parts;
  std::uint64_t declared_total = 0;
  std::uint64_t read_total = 0;
  for (std::uint64_t index = 0; index < *entries; ++index) {
    if (!archive->can_open(index)) return fail(AppError::validation(kDamagedArchiveMessage));
    const auto entry_name = archive->name(index);
    if (!entry_name) return fail(AppError::validation(kDamagedArchiveMessage));
    const std::string& name = *entry_name;
    const bool is_text = ends_with_any(name, {".xml", ".rels"});
    const bool is_picture = ends_with_any(name, {".png", ".jpeg", ".jpg"});
    if (!name.starts_with("xl/") || (!is_text && !is_picture)) continue;

    const auto declared = archive->declared_size(index);
    if (!declared) return fail(AppError::validation(kDamagedArchiveMessage));
    declared_total += *declared;
    if (*declared > kMaxWorkbookPartBytes || declared_total > kMaxWorkbookTotalBytes) return fail(too_large());

    // The declared size may lie: what is decompressed is counted too, against the same limits.
    const std::uint64_t room = std::min<std::uint64_t>(kMaxWorkbookPartBytes, kMaxWorkbookTotalBytes - read_total);
    auto content = archive->read(index, static_cast<std::size_t>(room));
    if (!content) {
      return fail(content.error() == platform::ZipReadError::kTooLarge
                      ? too_large()
                      : AppError::validation(kIncompleteWorkbookMessage));
    }
    std::string& buffer = *content;
    read_total += buffer.size();

    if (is_text) {
      if (!text::is_valid_utf8(buffer)) return fail(AppError::validation(kBadXmlMessage));
      if (buffer.find("<!DOCTYPE") != std::string::npos || buffer.find("<!ENTITY") != std::string::npos) {
        return fail(AppError::validation(kXmlEntitiesMessage));
      }
      parts[name] = std::move(buffer);
    } else {
      parts[name] = base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()));
    }
  }
  nlohmann::json out = nlohmann::json::object();
  for (auto& [name, value] : parts) out[name] = std::move(value);
  return out;
}

Result<nlohmann::json> geo_xlsx(AppState& state, std::string project_id, std::string id,
                                std::optional<std::string> expected_sha) {
  auto scope = TRY(guards::enter(state));
  const auto bytes = TRY(read_verified_geo_source(scope.conn(), project_id, id, expected_sha, scope.clock()));
  return read_workbook_parts(bytes);
}

}  // namespace qv::commands::geo
