/*
 * Decides from a file's name and leading bytes whether it can be a plan source, and derives its
 * stored name. The extension gives the kind, against which the bytes are then checked.
 */
#include "commands/geo/geo.hpp"

#include <algorithm>
#include <array>

#include "database/sync/kinds/outbox_files.hpp"
#include "database/sync/outbox.hpp"
#include "domain/text.hpp"

namespace qv::commands::geo {
namespace {


bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> head) {
  // The size test must come first: std::equal reads head.size() bytes without checking where the
  // span ends.
  return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

std::optional<std::string> import_kind(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.find_last_of('.');
  // "a/Plan.PDF" ends up as "pdf"; with no dot, or a final one, the extension is empty and the
  // list below refuses it.
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return std::nullopt;
  std::string kind = text::lower_ascii(ext);
  constexpr std::array<std::string_view, 5> kKinds{"pdf", "png", "jpg", "jpeg", "xlsx"};
  if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end()) return std::nullopt;
  return kind;
}

bool content_matches_kind(std::string_view kind, std::span<const std::uint8_t> bytes) {
  if (kind == "pdf") return starts_with(bytes, {0x25, 0x50, 0x44, 0x46, 0x2D});
  if (kind == "png") return starts_with(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  if (kind == "jpg" || kind == "jpeg") return starts_with(bytes, {0xFF, 0xD8, 0xFF});
  // An XLSX is a ZIP archive, so this recognises the container, not the workbook inside.
  if (kind == "xlsx") return starts_with(bytes, {0x50, 0x4B});
  return false;
}

std::string replicable_source_name(std::string_view name) {
  if (name.empty() || !text::is_valid_utf8(name)) return "Source";
  return database::replicable_file_name(name);
}

// A path ending in "/" has an empty last component and becomes "Source".
std::string import_source_name(std::string_view path) { return replicable_source_name(last_component(path)); }

std::string lower_kind(std::string_view kind) { return text::lower_ascii(kind); }

}  // namespace qv::commands::geo
