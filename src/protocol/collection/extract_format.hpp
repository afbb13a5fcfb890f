#pragma once
// The collection extract kept on a document version: one JSON object (keys in ascending byte order)
// whose compact text must fit in kExtractByteLimit. The reduction shortens only the cover sheets, in four
// fixed stages, and may still leave the extract too large: the caller then keeps the Markdown, stores no
// extract and answers kExtractTooLargeMessage.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::protocol::collection {

inline constexpr std::size_t kExtractByteLimit = 61'440;
inline constexpr int kExtractVersion = 12;
inline constexpr std::string_view kExtractEngine = "mistral-ocr-4-1";
inline constexpr std::string_view kExtractTooLargeMessage =
    "Extrait de la collection trop volumineux même après réduction : le texte Markdown est enregistré, "
    "l’extrait structuré ne l’est pas.";

// Bytes of the compact JSON text of the value.
std::size_t extract_json_bytes(const nlohmann::json& extract);

// Shortens the cover sheets of "collection" → "gardes" stage by stage until the compact text is at most
// `byte_limit` bytes; after the last stage the value is handed back without a further measure.
nlohmann::json serialize_collection_extract(nlohmann::json extract, std::size_t byte_limit);

// True when the reduced extract fits in the limit and may be stored.
bool collection_extract_fits(const nlohmann::json& extract, std::size_t byte_limit);

}  // namespace qv::protocol::collection
