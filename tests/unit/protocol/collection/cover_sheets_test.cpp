/*
 * Checks how cover sheets, folio marks and warnings fit together. Page texts are first turned into
 * an index from document code to folio number to PDF page, and the tables on a sheet's own pages
 * fill or replace its lines. The line check then sets each sheet against that index, and two
 * further calls add warnings about sheets nobody cites and folios without a sheet. All three
 * append to one warning list, so their order of calls is part of what the tests compare.
 */
#include "protocol/collection/cover_sheets.hpp"

#include <gtest/gtest.h>

namespace qv::protocol::collection {
namespace unit_protocol_collection_cover_sheets {

namespace {

using nlohmann::json;

TEST(FolioMarks, NearestCodeLastMarkFirstPage) {
  const PageTexts pages = {
      {2, "Plan E12-3 indice B FOLIO 4"},
      {3, "E12-3 indice B folio 4"},                              // same mark later: first page keeps it
      {4, "E12-3 FOLIO 2 texte FOLIO3"},                          // only the last mark of a page counts
      {5, "E12-3 a b c d e f FOLIO 5"},                           // code seven words back: too far
      {6, "E45 a b c d e FOLIO 6"},                               // six words back: found
      {7, "E12-3 FOLIO 0 FOLIO 1234 FOLIOS 8"},                   // no valid number
      {8, "E77 FOLIO 9"},                                         // cover-sheet page: never scanned
      {9, "E12-3 FOLIO"},                                         // no number after the word
  };
  // Page 8 is passed as a cover sheet, so its "E77 FOLIO 9" must leave no entry in the index.
  const FolioIndex index = index_folio_marks(pages, {8});
  // Inner pairs are folio then page: folio 4 stays on page 2 although page 3 repeats it, and page
  // 4 yields folio 3 but not folio 2.
  const FolioIndex expected = {{"E12-3", {{3, 4}, {4, 2}}}, {"E45", {{6, 6}}}};
  EXPECT_EQ(index, expected);
  EXPECT_EQ(folios_json(index),
            json::parse(R"([{"code":"E12-3","pages":[[3,4],[4,2]]},{"code":"E45","pages":[[6,6]]}])"));
}

TEST(CoverSheetTables, DocumentTablesGiveMarksAndNewLines) {
  CoverSheet sheet{.pages = {2, 3}, .nature = "document", .code = "E12",
                   .lignes = {{"Plan", "7", "?"}, {"Notice", "9", "?"}}};
  const PageTexts pages = {
      {2, "| Désignation | N° | Présent |\n"
          "| Plan de voies | 007 | + |\n"
          "| Plan de voies bis | 0 | + |\n"        // number 0: ignored
          "| Schéma | 2 | |\n"
          "texte\n"
          "| Sans marque | 9 |\n"},               // a table without any mark: "?"
      {3, "| Notice complète | 9 | = |\r\n"},     // replaces the "?" row of page 2
  };
  read_cover_sheet_tables(sheet, pages);
  // A row with a known number takes the place of the old line, "007" matching "7"; a new number
  // goes to the end, which is why 2 comes after 9.
  const std::vector<CoverSheetLine> expected = {
      {"Plan de voies", "7", "+"}, {"Notice complète", "9", "="}, {"Schéma", "2", ""}};
  EXPECT_EQ(sheet.lignes, expected);
}

TEST(CoverSheetTables, DirectoryRowsTakeTheirLastCode) {
  CoverSheet sheet{.pages = {1}, .nature = "repertoire", .code = "E00"};
  // The first row holds two codes, and the later one wins in capitals. The second row has a mark
  // but no code, so it gives no line.
  read_cover_sheet_tables(sheet, {{1, "| Schéma E12 | voir e45-1 | = |\n| Notice | + | sans code |\n"}});
  ASSERT_EQ(sheet.lignes.size(), 1U);
  EXPECT_EQ(sheet.lignes[0], (CoverSheetLine{"Schéma E12", "E45-1", "="}));
}

TEST(CoverSheetChecks, LinesAgainstFolioMarksAndSheets) {
  const std::vector<CoverSheet> sheets = {
      {.pages = {1}, .nature = "repertoire", .code = "E00",
       .lignes = {{"Schéma", "E12", "+"}, {"Absent", "E45", "="}, {"Non marqué", "E20", ""}, {"Douteux", "E99", "?"}}},
      {.pages = {2}, .nature = "document", .code = "E12", .lignes = {{"Plan", "1", "+"}, {"Coupe", "2", ""}}},
      {.pages = {5}, .nature = "document", .code = "E20"},
      {.pages = {6}, .nature = "document", .code = "E30"},
  };
  // E50 has folio 1 on page 9 and folio 2 on page 8. The warning must name the lowest page, 8, not
  // the page of the first folio.
  const FolioIndex folios = {{"E12", {{2, 4}}}, {"E50", {{1, 9}, {2, 8}}}};
  Warnings w;
  // E99 is marked "?", which says neither present nor absent, so no warning may come from it.
  const CheckedSheets checked = check_cover_sheet_lines(sheets, folios, w);
  // E20 stands on a directory line without a mark and still counts as cited; E30 stands on no line
  // and is reported.
  add_citation_warnings(sheets, checked.cited, &sheets[0], w);
  add_unsheeted_folio_warnings(sheets, folios, w);
  const Warnings expected = {
      "E45 marqué présent dans E00 (page 1) mais introuvable dans le PDF.",
      "E20 trouvé page 5 mais non marqué dans E00 (page 1).",
      "E12 : folio(s) 1 marqué(s) présent(s) mais introuvable(s) dans le PDF.",
      "E12 : folio(s) 2 trouvé(s) mais non marqué(s) dans le tableau.",
      "E30 (page 6) n'est cité par aucun répertoire ni bordereau lu.",
      "2 folio(s) de E50 sans page de garde lue (à partir de la page 8).",
  };
  EXPECT_EQ(w, expected);
  EXPECT_EQ(checked.gardes[1], json::parse(R"({"code":"E12","date":"","indice":"","nature":"document","pages":[2],
    "titre":"","lignes":[{"code":"1","designation":"Plan","marque":"+","page":null},
                        {"code":"2","designation":"Coupe","marque":"","page":4}]})"));
  // The page of a directory line is the first page of the sheet it names, here 2 for E12, and not
  // a folio page.
  EXPECT_EQ(checked.gardes[0]["lignes"][0]["page"], 2);
}

TEST(CoverSheetChecks, NoDirectoryLineMeansNoCitationWarning) {
  const std::vector<CoverSheet> sheets = {{.pages = {3}, .nature = "document", .code = "E12"}};
  Warnings w;
  const CheckedSheets checked = check_cover_sheet_lines(sheets, {}, w);
  add_citation_warnings(sheets, checked.cited, nullptr, w);
  EXPECT_TRUE(w.empty());
}

}  // namespace
}  // namespace unit_protocol_collection_cover_sheets
}  // namespace qv::protocol::collection
