// The collection's extract from what the pages' reading gave: the cover sheets' annotations, the pages' OCR
// text and words. Every field read from an annotation is cut to a bound (it comes from a reading, never
// trusted), and what cannot be settled is told as a warning of the extract rather than refused, so that one
// badly read page does not cost the rest of the collection.

#include "protocol/collection/assembly.hpp"

#include <algorithm>
#include <set>

#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "protocol/collection/extract_format.hpp"
#include "protocol/collection/ocr_text.hpp"
#include "protocol/collection/schemas.hpp"

namespace qv::protocol::collection {
namespace {

// A field of an annotation as text: absent or not a string reads as empty.
std::string_view field(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

std::string trimmed_cut(std::string_view s, std::size_t chars) {
  return std::string(text::first_chars(text::trim_white_space(s), chars));
}

using ::qv::json::member;

std::string date_of(const nlohmann::json& annotation) {
  const nlohmann::json* d = member(annotation, "date");
  return d ? collection_date_field(*d) : std::string();
}

struct Operation {
  std::string text;
  std::string key;
  std::size_t count;
};

struct DossierEntry {
  std::string code;
  std::uint32_t page;
  std::string dossier;
};

}  // namespace

std::optional<CoverSheetLine> read_cover_sheet_line(const nlohmann::json& element, bool document) {
  CoverSheetLine line{.designation = trimmed_cut(field(element, "designation"), kCoverLineDesignationChars),
                      .numero = document_code_key(field(element, "numero"), document),
                      .marque = "?"};
  if (line.designation.empty() && line.numero.empty()) return std::nullopt;
  return line;
}

std::string bordereau_code_from_page(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w.size() < 7 || w[0] != 'E' || w[6] != '-') continue;
    std::string_view digits = std::string_view(w).substr(1, 5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (!std::string_view(w).substr(7).starts_with("BORD")) continue;
    const unsigned number = static_cast<unsigned>(std::stoul(std::string(digits)));
    return number < 10 ? "E0" + std::to_string(number) : "E" + std::to_string(number);
  }
  return {};
}

nlohmann::json bordereau_entry(const CoverSheet& root, const std::map<std::string, const CoverSheet*>& by_code) {
  nlohmann::json out = nlohmann::json::array();
  for (const CoverSheetLine& line : root.lignes) {
    if (line.marque != "+" && line.marque != "=") continue;
    auto it = by_code.find(line.numero);
    if (it == by_code.end() || it->second->code == root.code) continue;
    out.push_back({{"suffixe", it->second->code}, {"indice", it->second->indice}, {"date", it->second->date}});
  }
  return out;
}

// One pass over the cover sheets in page order gathers everything; the choices that need every sheet (the
// dossier number, the line, the root, the unclassified pages) come after it.
nlohmann::json assemble_collection(const CollectionInputs& in, const SchemaParser& parse_schemas) {
  PageTexts pages;
  for (const auto& [page, page_text] : in.page_texts) pages[page] = page_text;

  Warnings warnings;
  std::vector<CoverSheet> sheets;
  std::optional<CoverPage> cover;
  std::string codification;
  std::string operation;
  std::string lieu;
  std::string installation;
  std::vector<Operation> operations;
  std::vector<DossierEntry> dossiers;
  std::set<std::uint32_t> cover_sheet_pages;

  for (const auto& [page, annotation] : in.cover_sheets) {
    cover_sheet_pages.insert(page);
    const std::string nature = trimmed_cut(field(annotation, "nature"), 20);
    if (nature.empty() || nature == "autre") continue;
    // The collection's own fields come from the first sheet that carries them: every sheet repeats them, and
    // one reading is kept rather than the last one seen.
    for (auto [key, value] : {std::pair{"codification", &codification}, std::pair{"operation", &operation},
                              std::pair{"lieu", &lieu}, std::pair{"installation", &installation}}) {
      if (value->empty()) *value = trimmed_cut(field(annotation, key), 160);
    }
    const bool document = nature == "document";
    std::vector<CoverSheetLine> lines;
    if (const nlohmann::json* lignes = member(annotation, "lignes"); lignes && lignes->is_array()) {
      const std::size_t n = std::min(lignes->size(), kMaxCoverLinesRead);
      for (std::size_t i = 0; i < n; ++i) {
        if (auto line = read_cover_sheet_line((*lignes)[i], document)) lines.push_back(std::move(*line));
      }
    }
    // The cover is no document of the collection: it gives the index and date when the root has none.
    if (nature == "couverture") {
      cover = CoverPage{trimmed_cut(field(annotation, "indice"), 40), page, date_of(annotation)};
      continue;
    }
    // The operations are counted by their normalised text, so that the same words read with other accents or
    // spaces count as one; the most frequent names the line below.
    if (std::string op = trimmed_cut(field(annotation, "operation"), 160); !op.empty()) {
      std::string key = normalize_ocr_text(op);
      auto same = std::find_if(operations.begin(), operations.end(), [&](const Operation& o) { return o.key == key; });
      if (same != operations.end()) {
        ++same->count;
      } else {
        operations.push_back({std::move(op), std::move(key), 1});
      }
    }
    // A sheet without a code read in its box may still print its bordereau code in the page's text.
    std::string code = document_code_key(field(annotation, "code"), false);
    if (code.empty()) {
      auto found = pages.find(page);
      code = bordereau_code_from_page(code_words(normalize_ocr_text(found == pages.end() ? "" : found->second)));
    }
    if (code.empty()) {
      warnings.push_back("Page " + std::to_string(page) + " : cartouche lu sans code de document.");
      continue;
    }
    if (std::string dossier = trimmed_cut(field(annotation, "dossier"), 60); !dossier.empty()) {
      dossiers.push_back({code, page, std::move(dossier)});
    }
    // A document over several pages has one sheet a page: they make one sheet, its lines in page order.
    auto same = std::find_if(sheets.begin(), sheets.end(),
                             [&](const CoverSheet& s) { return s.code == code && s.nature == nature; });
    if (same != sheets.end()) {
      same->pages.push_back(page);
      std::move(lines.begin(), lines.end(), std::back_inserter(same->lignes));
    } else {
      sheets.push_back({.pages = {page},
                        .nature = nature,
                        .code = std::move(code),
                        .titre = trimmed_cut(field(annotation, "titre"), 200),
                        .indice = trimmed_cut(field(annotation, "indice"), 40),
                        .date = date_of(annotation),
                        .lignes = std::move(lines)});
    }
  }

  // Dossier number: the largest group of equal letters and digits (an OCR reading differs in spaces and
  // punctuation more than in characters); on a tie the greatest key. Each sheet that says otherwise is told.
  std::string dossier;
  if (!dossiers.empty()) {
    std::map<std::string, std::pair<std::string, std::size_t>> groups;
    for (const DossierEntry& d : dossiers) {
      auto [it, fresh] = groups.try_emplace(alnum_upper(d.dossier), d.dossier, 0);
      ++it->second.second;
    }
    auto best = groups.begin();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      if (it->second.second >= best->second.second) best = it;  // keys ascend: a tie goes to the greater key
    }
    dossier = best->second.first;
    for (const DossierEntry& d : dossiers) {
      if (alnum_upper(d.dossier) != best->first) {
        warnings.push_back(d.code + " (page " + std::to_string(d.page) + ") porte le numéro " + d.dossier +
                           " au lieu de " + dossier + ".");
      }
    }
  }

  // The line: the most frequent operation, the later one on a tie.
  std::string ligne;
  std::size_t ligne_count = 0;
  for (const Operation& o : operations) {
    if (o.count >= ligne_count) {
      ligne = o.text;
      ligne_count = o.count;
    }
  }

  const FolioIndex folios = index_folio_marks(pages, cover_sheet_pages);
  for (CoverSheet& s : sheets) read_cover_sheet_tables(s, pages);
  CheckedSheets checked = check_cover_sheet_lines(sheets, folios, warnings);

  // The root that lists the collection's documents: the index sheet, else the sheet coded E00 (or 0), else the
  // first sheet read, so that a collection without an index still has its documents checked against one.
  const CoverSheet* root = nullptr;
  for (const CoverSheet& s : sheets) {
    if (s.nature == "repertoire") {
      root = &s;
      break;
    }
  }
  if (!root) {
    for (const CoverSheet& s : sheets) {
      if (s.code == "E00" || s.code == "0") {
        root = &s;
        break;
      }
    }
  }
  if (!root && !sheets.empty()) root = &sheets.front();

  add_citation_warnings(sheets, checked.cited, root, warnings);
  add_unsheeted_folio_warnings(sheets, folios, warnings);
  if (!in.unreadable_pages.empty()) {
    warnings.push_back("Pages " + format_page_ranges(in.unreadable_pages) +
                       " illisibles par l’OCR après plusieurs essais : relancez la lecture.");
  }
  for (std::uint32_t page : in.failed_cover_pages) {
    warnings.push_back("Page " + std::to_string(page) + " : lecture du cartouche impossible, relancez la lecture.");
  }

  // Every page that is neither a sheet, the cover nor a folio of a document is named, so that a page the
  // reading missed does not vanish from the extract.
  std::set<std::uint32_t> classified;
  for (const CoverSheet& s : sheets) classified.insert(s.pages.begin(), s.pages.end());
  if (cover) classified.insert(cover->page);
  for (const auto& [code, entries] : folios) {
    for (const auto& [folio, page] : entries) classified.insert(page);
  }
  std::vector<std::uint32_t> unclassified;
  for (std::uint32_t p = 1; p <= in.page_count && p != 0; ++p) {
    if (!classified.contains(p)) unclassified.push_back(p);
  }

  // The collection's index and date are the root's; the cover's stand in for what the root lacks.
  std::string indice;
  std::string date;
  if (root && !root->indice.empty()) {
    indice = root->indice;
    date = !root->date.empty() ? root->date : cover ? cover->date : std::string();
  } else if (cover) {
    indice = cover->indice;
    date = cover->date;
  } else if (root) {
    date = root->date;
  }

  std::map<std::string, const CoverSheet*> by_code;
  for (const CoverSheet& s : sheets) by_code[s.code] = &s;
  nlohmann::json bordereaux = root ? bordereau_entry(*root, by_code) : nlohmann::json::array();

  nlohmann::json familles = parse_schemas(SchemaInputs{sheets, root, folios, pages, in.page_words});

  // The warnings are bounded: a badly read file must not make an extract too large to store or show.
  if (warnings.size() > kMaxWarnings) warnings.resize(kMaxWarnings);
  nlohmann::json collection = {
      {"version", kExtractVersion},
      {"engine", kExtractEngine},
      {"zones", in.zones},
      {"pages", in.page_count},
      {"dossier", dossier},
      {"codification", codification},
      {"operation", operation},
      {"ligne", std::string(text::first_chars(ligne, 160))},
      {"lieu", lieu},
      {"installation", installation},
      {"couverture", cover ? nlohmann::json(cover->page) : nlohmann::json(nullptr)},
      {"racine", root ? nlohmann::json(root->code) : nlohmann::json(nullptr)},
      {"gardes", std::move(checked.gardes)},
      {"folios", folios_json(folios)},
      {"nonClassees", format_page_ranges(unclassified)},
      {"familles", std::move(familles)},
      {"anomalies", warnings},
  };
  return {{"reference", dossier},
          {"indice", indice},
          {"date", date},
          {"bordereaux", std::move(bordereaux)},
          {"collection", std::move(collection)}};
}

nlohmann::json assemble_collection(const CollectionInputs& in) { return assemble_collection(in, parse_collection_schemas); }

}  // namespace qv::protocol::collection
