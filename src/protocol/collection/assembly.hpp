#pragma once
// Assembly of the collection extract of a collected dossier: cover sheets merged per document, dossier
// number agreed, folio marks checked against the cover-sheet tables, root and cover page chosen, pages
// that belong to nothing listed, every inconsistency as a French warning. Pure and total.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/collection/cover_sheets.hpp"
#include "protocol/collection/ocr_line.hpp"

namespace qv::protocol::collection {

inline constexpr std::size_t kMaxCoverLinesRead = 400;
inline constexpr std::size_t kMaxWarnings = 200;

struct CoverPage {
  std::string indice;
  std::uint32_t page = 0;
  std::string date;
};

struct CollectionInputs {
  std::uint32_t page_count = 0;
  std::vector<std::pair<std::uint32_t, std::string>> page_texts;          // ascending pages
  std::vector<std::pair<std::uint32_t, nlohmann::json>> cover_sheets;     // page, annotation; ascending
  std::vector<std::uint32_t> failed_cover_pages;
  std::vector<std::uint32_t> unreadable_pages;
  bool zones = false;
  PageWords page_words;
};

// What the schematic and inventory page parser reads to build "familles".
struct SchemaInputs {
  const std::vector<CoverSheet>& sheets;
  const CoverSheet* bordereau;  // the root cover sheet, none without cover sheets
  const FolioIndex& folios;
  const PageTexts& pages;
  const PageWords& page_words;
};
using SchemaParser = std::function<nlohmann::json(const SchemaInputs&)>;

// One element of an annotation's "lignes": nothing when designation and numero are both empty.
std::optional<CoverSheetLine> read_cover_sheet_line(const nlohmann::json& element, bool document);

// "E00012-BORDEREAU" among the code words of a normalised page gives "E12".
std::string bordereau_code_from_page(const std::vector<std::string>& words);

// The documents the root lists as present, as {"date", "indice", "suffixe"} objects.
nlohmann::json bordereau_entry(const CoverSheet& root, const std::map<std::string, const CoverSheet*>& by_code);

// The extract (before reduction). `parse_schemas` builds "familles" from the kept cover sheets.
nlohmann::json assemble_collection(const CollectionInputs& in, const SchemaParser& parse_schemas);

// The same with the schematic and inventory page parser of this folder.
nlohmann::json assemble_collection(const CollectionInputs& in);

}  // namespace qv::protocol::collection
