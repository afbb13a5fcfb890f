#pragma once
// Work sheets as replicated payloads (kind `fiche_travail`): the record {doc, deleted}, the rule every save,
// every received sheet and every queued payload passes, and the readers of the doc members the commands
// use. The doc is free JSON written by the page; a handful of members are checked, the others kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/closed_set.hpp"
#include "domain/json/json.hpp"

namespace qv::protocol {

// Longest compact text of a work-sheet doc.
inline constexpr std::size_t kMaxWorkSheetDocBytes = 921'600;
// Largest scan, in bytes.
inline constexpr std::size_t kMaxScanBytes = 31'457'280;

struct FicheTravail {
  nlohmann::json doc;  // null in a deletion
  bool deleted = false;
  bool operator==(const FicheTravail& o) const { return deleted == o.deleted && qv::json::values_equal(doc, o.doc); }
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("FicheTravail", field("doc", &FicheTravail::doc), field("deleted", &FicheTravail::deleted, kDefault));
  }
};

bool validate_work_sheet(const FicheTravail& sheet);
// The doc's `scan`: absent or null passes, else sourceId (a UUID), hash (lower-case digest), name, mime, size.
bool validate_scan_ref(const nlohmann::json* scan);
// 1 to 255 bytes, no "/", "\" nor NUL.
bool is_valid_scan_name(const nlohmann::json& scan);
// The doc's `docType` when it is text, else the empty text.
std::string work_sheet_doc_type(const nlohmann::json& doc);

// The document types of a sheet: a dated field sheet or the project's one track-circuit reference. The doc and
// the stored row keep the word; the rules read it once into this (none: a word outside the set).
enum class WorkSheetDocType : std::uint8_t { kFiche, kConsignes };
inline constexpr std::array<std::string_view, 2> kWorkSheetDocTypeWords = {"fiche", "consignes"};
constexpr std::optional<WorkSheetDocType> work_sheet_doc_type_of(std::string_view word) {
  return word_in<WorkSheetDocType>(word, kWorkSheetDocTypeWords);
}
// The `sourceId` of the doc's scan, as lower-case hyphenated text, when it is a UUID.
std::optional<std::string> work_sheet_scan_source_id(const nlohmann::json& doc);

}  // namespace qv::protocol
