#pragma once
// The free details map of a project, also the `fields` map of its sites and installations: checked before
// it is stored, read back from its stored JSON text, written as a JSON object with keys in byte order.

#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "protocol/common.hpp"

namespace qv::commands::projects {

using TextMap = protocol::TextMap;

inline constexpr std::string_view kDetailsTooLongMessage = "Les informations sont trop longues.";
inline constexpr std::string_view kDetailsBadDateMessage = "Renseignez une date valide.";
inline constexpr std::string_view kDetailsDateOrderMessage = "La date de fin doit suivre la date de début.";
inline constexpr std::string_view kDetailsInvalidMessage = "Données invalides.";
inline constexpr std::string_view kDetailsUnreadableMessage = "Données illisibles.";

inline constexpr std::size_t kDetailsMaxEntries = 40;
inline constexpr std::size_t kDetailsMaxKeyBytes = 64;
inline constexpr std::size_t kDetailsMaxValueBytes = 4000;

// Nothing, or the Validation error of the first rule the map breaks: size limits, then the date keys
// ("startDate", "endDate", "date", "installedAt") when not empty, then the end not before the start.
// Keys must be non-empty and keys and values free of NUL, as replication requires of every map it carries.
Status check_details_map(const TextMap& map);

// A stored details or fields text: a JSON object of strings. Validation kDetailsUnreadableMessage otherwise.
Result<TextMap> read_details_map(std::string_view text);

// The map as compact JSON object text, keys in ascending byte order.
Result<std::string> text_map_to_json(const TextMap& map);

}  // namespace qv::commands::projects
