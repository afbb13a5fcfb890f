#pragma once
// Cover sheets of a collected dossier and the cross-check of their tables against the folio marks that
// the other pages carry in their title blocks ("E12-3 … FOLIO 4"). Pure: texts in, records and French
// warnings out.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::protocol::collection {

struct CoverSheetLine {
  std::string designation;  // at most 160 characters
  std::string numero;       // folio number on a "document" sheet, document code otherwise
  std::string marque;       // "?", "+", "=" or empty
  bool operator==(const CoverSheetLine&) const = default;
};

struct CoverSheet {
  std::vector<std::uint32_t> pages;
  std::string nature;
  std::string code;
  std::string titre;
  std::string indice;
  std::string date;
  std::vector<CoverSheetLine> lignes;
  bool operator==(const CoverSheet&) const = default;
};

// Document code → folio number → page.
using FolioIndex = std::map<std::string, std::map<std::uint32_t, std::uint32_t>>;
// Page → Markdown text.
using PageTexts = std::map<std::uint32_t, std::string>;
using Warnings = std::vector<std::string>;

inline constexpr std::size_t kCoverLineDesignationChars = 160;

// Folio marks of the pages that are not cover-sheet pages; the first page of a (code, folio) keeps it.
FolioIndex index_folio_marks(const PageTexts& pages, const std::set<std::uint32_t>& cover_sheet_pages);

// Reads the Markdown tables of the sheet's pages into its lines (marks, new lines).
void read_cover_sheet_tables(CoverSheet& sheet, const PageTexts& pages);

struct CheckedSheets {
  nlohmann::json gardes = nlohmann::json::array();
  std::set<std::string> cited;  // codes cited by the lines of non-"document" sheets
};

// Finds the page of every line, checks it against the line's mark and writes the "gardes" objects.
CheckedSheets check_cover_sheet_lines(const std::vector<CoverSheet>& sheets, const FolioIndex& folios,
                                      Warnings& warnings);

// Sheets that no directory or bordereau line cites (the root aside).
void add_citation_warnings(const std::vector<CoverSheet>& sheets, const std::set<std::string>& cited,
                           const CoverSheet* root, Warnings& warnings);

// Folio codes that no cover sheet carries.
void add_unsheeted_folio_warnings(const std::vector<CoverSheet>& sheets, const FolioIndex& folios,
                                  Warnings& warnings);

// One entry of the index as {"code", "pages": [[folio, page], …]}.
nlohmann::json folio_entry_json(const std::string& code, const std::map<std::uint32_t, std::uint32_t>& folios);

// The index as the extract's "folios" array, in code order.
nlohmann::json folios_json(const FolioIndex& folios);

}  // namespace qv::protocol::collection
