// The cover sheets' tables and the documents' folio marks, read from the pages' OCR text. The OCR writes a
// table as lines of cells between "|"; a row is kept only when a cell holds what a number looks like (a folio
// of up to three digits on a document's sheet, an E-code elsewhere), since the text around a table reads as
// rows too. What the sheets say and what the pages show are then checked against each other, and every
// disagreement is a warning of the extract, never a refusal.

#include "protocol/collection/cover_sheets.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>

#include "domain/text.hpp"
#include "protocol/collection/ocr_text.hpp"

namespace qv::protocol::collection {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> row_cells(std::string_view row) {
  while (!row.empty() && row.front() == '|') row.remove_prefix(1);
  while (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = row.find('|', start);
    std::string_view cell = row.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    cells.emplace_back(text::trim_white_space(cell));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

struct TableRow {
  std::string numero;
  std::string designation;
  std::optional<std::string> mark;
};

// A document's sheet lists its folios by number, counted from the left; the other sheets list documents by
// their E-code, which stands at the right of the row, after the designation that may itself hold codes. The
// mark ("+" present, "=" unchanged) follows the number.
std::optional<TableRow> read_row(const std::vector<std::string>& cells, bool document) {
  if (cells.size() < 2) return std::nullopt;
  std::optional<std::size_t> numero_cell;
  TableRow row;
  if (document) {
    for (std::size_t i = 1; i < cells.size(); ++i) {
      if (cells[i].size() <= 3 && all_digits(cells[i])) {
        numero_cell = i;
        row.numero = document_code_key(cells[i], true);
        break;
      }
    }
    if (!numero_cell || row.numero == "0") return std::nullopt;
  } else {
    for (std::size_t i = cells.size(); i-- > 0 && !numero_cell;) {
      const std::vector<std::string> words = code_words(normalize_ocr_text(cells[i]));
      for (auto w = words.rbegin(); w != words.rend(); ++w) {
        if (is_e_code(*w)) {
          numero_cell = i;
          row.numero = *w;
          break;
        }
      }
    }
    if (!numero_cell) return std::nullopt;
  }
  for (std::size_t i = *numero_cell + 1; i < cells.size(); ++i) {
    if (cells[i] == "+" || cells[i] == "=") {
      row.mark = cells[i];
      break;
    }
  }
  row.designation = std::string(text::first_chars(cells[0], kCoverLineDesignationChars));
  return row;
}

// A table where no row carries a mark was read without its mark column: its rows are "?" (unknown, never
// warned about) rather than "" (unmarked), so that a column the OCR lost does not warn on every line.
void close_table(std::vector<TableRow>& table, std::vector<TableRow>& page_rows) {
  const bool any_mark = std::any_of(table.begin(), table.end(), [](const TableRow& r) { return r.mark.has_value(); });
  for (TableRow& r : table) {
    if (!r.mark) r.mark = any_mark ? "" : "?";
    page_rows.push_back(std::move(r));
  }
  table.clear();
}

// "+12" or "12" as a page or folio number; nothing for any other text.
std::optional<std::uint32_t> read_folio_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

std::string first_page_text(const CoverSheet& s) { return s.pages.empty() ? "" : std::to_string(s.pages.front()); }

}  // namespace

// A document's page carries "FOLIO n" near its E-code (within six words before it: the stamp's layout).
// The cover sheets themselves are left out, since their tables name folios of other pages.
FolioIndex index_folio_marks(const PageTexts& pages, const std::set<std::uint32_t>& cover_sheet_pages) {
  FolioIndex index;
  for (const auto& [page, page_text] : pages) {
    if (cover_sheet_pages.contains(page)) continue;
    const std::vector<std::string> words = code_words(normalize_ocr_text(page_text));
    std::optional<std::pair<std::string, std::uint32_t>> mark;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w.size() < 5 || !w.starts_with("FOLIO")) continue;
      std::string_view number;
      if (w.size() > 5) {
        number = std::string_view(w).substr(5);
      } else if (i + 1 < words.size()) {
        number = words[i + 1];
      } else {
        continue;
      }
      if (number.size() > 3 || !all_digits(number)) continue;
      const auto folio = static_cast<std::uint32_t>(std::stoul(std::string(number)));
      if (folio == 0) continue;
      for (std::size_t back = 1; back <= 6 && back <= i; ++back) {
        if (is_e_code(words[i - back])) {
          mark = std::make_pair(words[i - back], folio);
          break;
        }
      }
    }
    if (mark) index[mark->first].emplace(mark->second, page);  // emplace keeps the first page
  }
  return index;
}

// The rows read from the pages complete the lines of the sheet's annotation: a number met again keeps its
// first reading unless that one had no mark; a line of the annotation takes the page's mark and designation;
// a row the annotation lacked is added.
void read_cover_sheet_tables(CoverSheet& sheet, const PageTexts& pages) {
  const bool document = sheet.nature == "document";
  std::vector<TableRow> listed;  // one row per number
  std::unordered_map<std::string, std::size_t> listed_at;
  for (std::uint32_t page : sheet.pages) {
    auto found = pages.find(page);
    const std::string_view page_text = found == pages.end() ? std::string_view() : std::string_view(found->second);
    std::vector<TableRow> page_rows;
    std::vector<TableRow> table;
    bool in_table = false;
    for (std::string_view line : text_lines(page_text)) {
      line = text::trim_white_space(line);
      if (!line.starts_with('|')) {
        if (in_table) close_table(table, page_rows);
        in_table = false;
        continue;
      }
      in_table = true;
      if (auto row = read_row(row_cells(line), document)) table.push_back(std::move(*row));
    }
    close_table(table, page_rows);
    for (TableRow& r : page_rows) {
      auto [at, fresh] = listed_at.try_emplace(r.numero, listed.size());
      if (fresh) {
        listed.push_back(std::move(r));
      } else if (TableRow& same = listed[at->second]; *same.mark == "?" && *r.mark != "?") {
        same = std::move(r);
      }
    }
  }
  std::vector<bool> matched(listed.size(), false);
  for (CoverSheetLine& line : sheet.lignes) {
    auto at = listed_at.find(line.numero);
    if (at == listed_at.end()) continue;
    const std::size_t i = at->second;
    matched[i] = true;
    line.marque = *listed[i].mark;
    if (!listed[i].designation.empty()) line.designation = listed[i].designation;
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!matched[i]) sheet.lignes.push_back({listed[i].designation, listed[i].numero, *listed[i].mark});
  }
}

// A line marked present must be found (a folio of the document, or a sheet of the cited code), and a line
// found must be marked; an unknown mark ("?") is checked neither way. A document's folios are told in one
// warning a sheet, the others one a line.
CheckedSheets check_cover_sheet_lines(const std::vector<CoverSheet>& sheets, const FolioIndex& folios,
                                      Warnings& warnings) {
  std::map<std::string, const CoverSheet*> by_code;
  for (const CoverSheet& s : sheets) by_code[s.code] = &s;  // the last sheet created wins
  CheckedSheets out;
  for (const CoverSheet& sheet : sheets) {
    const bool document = sheet.nature == "document";
    std::vector<std::string> missing;
    std::vector<std::string> unmarked;
    nlohmann::json lignes = nlohmann::json::array();
    for (const CoverSheetLine& line : sheet.lignes) {
      std::optional<std::uint32_t> page;
      if (document) {
        auto code = folios.find(sheet.code);
        auto number = read_folio_number(line.numero);
        if (code != folios.end() && number) {
          if (auto f = code->second.find(*number); f != code->second.end()) page = f->second;
        }
      } else {
        auto cited = by_code.find(line.numero);
        if (cited != by_code.end() && !cited->second->pages.empty()) page = cited->second->pages.front();
        out.cited.insert(line.numero);
      }
      const bool marked = line.marque == "+" || line.marque == "=";
      if (line.marque != "?" && !line.numero.empty()) {
        if (marked && !page) {
          if (document) {
            missing.push_back(line.numero);
          } else {
            warnings.push_back(line.numero + " marqué présent dans " + sheet.code + " (page " + first_page_text(sheet) +
                               ") mais introuvable dans le PDF.");
          }
        } else if (line.marque.empty() && page) {
          if (document) {
            unmarked.push_back(line.numero);
          } else {
            warnings.push_back(line.numero + " trouvé page " + std::to_string(*page) + " mais non marqué dans " +
                               sheet.code + " (page " + first_page_text(sheet) + ").");
          }
        }
      }
      lignes.push_back({{"designation", line.designation},
                        {"code", line.numero},
                        {"marque", line.marque},
                        {"page", page ? nlohmann::json(*page) : nlohmann::json(nullptr)}});
    }
    if (!missing.empty()) {
      warnings.push_back(sheet.code + " : folio(s) " + join(missing) +
                         " marqué(s) présent(s) mais introuvable(s) dans le PDF.");
    }
    if (!unmarked.empty()) {
      warnings.push_back(sheet.code + " : folio(s) " + join(unmarked) + " trouvé(s) mais non marqué(s) dans le tableau.");
    }
    out.gardes.push_back({{"pages", sheet.pages},
                          {"nature", sheet.nature},
                          {"code", sheet.code},
                          {"titre", sheet.titre},
                          {"indice", sheet.indice},
                          {"date", sheet.date},
                          {"lignes", std::move(lignes)}});
  }
  return out;
}

// A sheet no index or bordereau cites may be a stray page; when nothing was cited at all, the index was not
// read and every sheet would be told, so none is.
void add_citation_warnings(const std::vector<CoverSheet>& sheets, const std::set<std::string>& cited,
                           const CoverSheet* root, Warnings& warnings) {
  if (cited.empty()) return;
  for (const CoverSheet& s : sheets) {
    if (root && s.code == root->code) continue;
    if (cited.contains(s.code)) continue;
    warnings.push_back(s.code + " (page " + first_page_text(s) + ") n'est cité par aucun répertoire ni bordereau lu.");
  }
}

void add_unsheeted_folio_warnings(const std::vector<CoverSheet>& sheets, const FolioIndex& folios,
                                  Warnings& warnings) {
  for (const auto& [code, pages] : folios) {
    if (std::any_of(sheets.begin(), sheets.end(), [&](const CoverSheet& s) { return s.code == code; })) continue;
    std::uint32_t first = UINT32_MAX;
    for (const auto& [folio, page] : pages) first = std::min(first, page);
    warnings.push_back(std::to_string(pages.size()) + " folio(s) de " + code +
                       " sans page de garde lue (à partir de la page " + std::to_string(first) + ").");
  }
}

nlohmann::json folio_entry_json(const std::string& code, const std::map<std::uint32_t, std::uint32_t>& folios) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const auto& [folio, page] : folios) pairs.push_back({folio, page});
  return {{"code", code}, {"pages", std::move(pairs)}};
}

nlohmann::json folios_json(const FolioIndex& folios) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [code, entries] : folios) out.push_back(folio_entry_json(code, entries));
  return out;
}

}  // namespace qv::protocol::collection
