// The raw parts of a stored workbook for the page: XML and relationship parts under xl/ as text, pictures
// as Base64. Bounded in entries and in bytes actually decompressed, whatever sizes the archive declares.

#include <zip.h>

#include <map>
#include <memory>

#include "commands/geo/geo.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "guards/scope.hpp"

namespace qv::commands::geo {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> tails) {
  for (std::string_view t : tails) {
    if (name.ends_with(t)) return true;
  }
  return false;
}

AppError too_large() { return AppError::validation(kWorkbookTooLargeMessage); }

}  // namespace

Result<nlohmann::json> read_workbook_parts(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return fail(AppError::validation(kUnreadableWorkbookMessage));
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return fail(AppError::validation(kUnreadableWorkbookMessage));
  }
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries < 0) return fail(AppError::validation(kUnreadableWorkbookMessage));
  if (static_cast<std::uint64_t>(entries) > kMaxWorkbookEntries) {
    return fail(AppError::validation(kTooManyEntriesMessage));
  }

  std::map<std::string, std::string> parts;
  std::uint64_t declared_total = 0;
  std::uint64_t read_total = 0;
  std::string buffer;
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) return fail(AppError::validation(kDamagedArchiveMessage));
    const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    if (!raw) return fail(AppError::validation(kDamagedArchiveMessage));
    const std::string name(raw);
    const bool is_text = ends_with_any(name, {".xml", ".rels"});
    const bool is_picture = ends_with_any(name, {".png", ".jpeg", ".jpg"});
    if (!name.starts_with("xl/") || (!is_text && !is_picture)) continue;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
      return fail(AppError::validation(kDamagedArchiveMessage));
    }
    declared_total += stat.size;
    if (stat.size > kMaxWorkbookPartBytes || declared_total > kMaxWorkbookTotalBytes) return fail(too_large());

    // The declared size may lie: what is decompressed is counted too, against the same limits.
    const std::uint64_t room = std::min<std::uint64_t>(kMaxWorkbookPartBytes, kMaxWorkbookTotalBytes - read_total);
    buffer.clear();
    try {
      buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stat.size, room)) + 1);
    } catch (const std::bad_alloc&) {
      return fail(AppError::validation(kIncompleteWorkbookMessage));
    }
    std::size_t got = 0;
    for (;;) {
      if (got == buffer.size()) {
        if (got > room) return fail(too_large());
        buffer.resize(std::min<std::size_t>(buffer.size() * 2, static_cast<std::size_t>(room) + 1));
      }
      const zip_int64_t n = zip_fread(entry.get(), buffer.data() + got, buffer.size() - got);
      if (n < 0) return fail(AppError::validation(kIncompleteWorkbookMessage));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > room) return fail(too_large());
    buffer.resize(got);
    read_total += got;

    if (is_text) {
      if (!text::is_valid_utf8(buffer)) return fail(AppError::validation(kBadXmlMessage));
      if (buffer.find("<!DOCTYPE") != std::string::npos || buffer.find("<!ENTITY") != std::string::npos) {
        return fail(AppError::validation(kXmlEntitiesMessage));
      }
      parts[name] = buffer;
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
