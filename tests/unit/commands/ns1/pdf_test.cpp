// The NS1 request PDF: the glyph table of the shared font, measuring and wrapping, the text operations, the
// shown columns, and whole renders read back with qpdf, pdffonts and pdftotext.

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/ns1/pdf.hpp"
#include "unit/commands/ns1/fixture.hpp"

namespace qv::ns1_test {
namespace unit_commands_ns1_pdf {

namespace {

using commands::ns1::CheckedLine;
using commands::ns1::PdfPage;

TEST(Ns1PdfText, GlyphTableOfTheSharedFont) {
  const auto& table = commands::ns1::glyph_width_map();
  EXPECT_EQ(table.size(), 668u);
  EXPECT_EQ(table.at(U' ').id, 3);
  // Advances are fractions of an em. This one is 569/2048, which a float holds exactly, so plain
  // equality is sound.
  EXPECT_EQ(table.at(U' ').advance, 0.27783203125f);
  EXPECT_EQ(table.at(U'a').id, 68);
  EXPECT_EQ(table.at(U'é').id, 169);
  EXPECT_EQ(table.at(U'€').id, 549);
  // Built once, the same table for every thread.
  const void* seen = nullptr;
  // The join comes before the comparison, so the other thread has finished writing the address
  // when it is read.
  std::thread([&] { seen = &commands::ns1::glyph_width_map(); }).join();
  EXPECT_EQ(seen, &table);
  // Width is the sum of the advances times the font size: 10 × (0.55615 + 0.27783 + 0.55615),
  // about 13.90.
  EXPECT_DOUBLE_EQ(commands::ns1::text_width("a a", 10), 10 * (0.55615234375 * 2 + 0.27783203125));
  EXPECT_DOUBLE_EQ(commands::ns1::text_width("😀", 10), 10);  // a missing character measures one em
}

TEST(Ns1PdfText, Wrapping) {
  using commands::ns1::wrap_pdf_text;
  using Lines = std::vector<std::string>;
  // About 5.56 at size 10. The narrow limits below are expressed in this width so that they follow
  // the font's metrics.
  const double a = commands::ns1::text_width("a", 10);
  // An empty text still takes one line, whereas a text of spaces only, a few lines below, gives no
  // line at all. Callers that count lines for a height see 1 and 0.
  EXPECT_EQ(wrap_pdf_text("", 100, 10), Lines{""});
  EXPECT_EQ(wrap_pdf_text("a\n", 100, 10), (Lines{"a", ""}));
  EXPECT_EQ(wrap_pdf_text("a\n\nb", 100, 10), (Lines{"a", "", "b"}));
  EXPECT_EQ(wrap_pdf_text("   ", 100, 10), Lines{});
  // Runs of blanks shrink to one space, and blanks at either end disappear, including tabs and
  // carriage returns.
  EXPECT_EQ(wrap_pdf_text("a  b", 100, 10), Lines{"a b"});
  EXPECT_EQ(wrap_pdf_text(" a\tb\r", 100, 10), Lines{"a b"});
  EXPECT_EQ(wrap_pdf_text("a\u00A0b", 100, 10), Lines{"a b"});  // a non-breaking space separates words
  // The limit is narrower than any of the three letters, yet each line still takes one character;
  // otherwise the cutting could not advance.
  EXPECT_EQ(wrap_pdf_text("abc", a / 2, 10), (Lines{"a", "b", "c"}));
  // "aa aa" is exactly as wide as the line: it fits; one unit less moves the word to the next line.
  const double both = commands::ns1::text_width("aa aa", 10);
  EXPECT_EQ(wrap_pdf_text("aa aa", both, 10), Lines{"aa aa"});
  EXPECT_EQ(wrap_pdf_text("aa aa", both - 0.01, 10), (Lines{"aa", "aa"}));
  // A word wider than the line alone is cut between characters.
  EXPECT_EQ(wrap_pdf_text("b aaaa", 2.5 * a, 10), (Lines{"b", "aa", "aa"}));
}

// The value of one "Name:   value" line of pdfinfo.
std::string pdf_field(const std::string& info, const std::string& name) {
  // An absent name gives an empty text, which then fails the caller's comparison. Otherwise the
  // padding is skipped and the rest of the line returned: "Pages:     2" gives "2".
  const auto at = info.find(name);
  if (at == std::string::npos) return {};
  const auto start = info.find_first_not_of(' ', at + name.size());
  return info.substr(start, info.find('\n', start) - start);
}

std::string stream_of(const PdfPage& page) { return commands::ns1::content_stream_text(page); }

TEST(Ns1PdfText, TextOperations) {
  PdfPage page;
  // Each character becomes four hexadecimal digits of its glyph id: é is glyph 169, so 00A9. The
  // non-breaking space is written with glyph 3, the ordinary space's.
  ASSERT_TRUE(commands::ns1::ns1_pdf_text(page, 32, 25.5, 8, "é\u00A0"));
  EXPECT_EQ(stream_of(page), "BT\n/F1 8 Tf\n32 25.5 Td\n<00A90003> Tj\nET\n");
  // Operations pile up on the page, so it is emptied before each case to keep the expected stream
  // to one call.
  page.clear();
  ASSERT_TRUE(commands::ns1::ns1_pdf_text(page, 0, 0, 9, ""));
  // An empty text still writes its five operations: BT, Tf, Td, Tj and ET.
  EXPECT_EQ(page.size(), 5u);
  EXPECT_EQ(stream_of(page), "BT\n/F1 9 Tf\n0 0 Td\n<> Tj\nET\n");
  page.clear();
  auto refused = commands::ns1::ns1_pdf_colored_text(page, 1, 2, 3, "ok 😀 non", {0.08, 0.32, 0.39});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Caractère absent de la police locale : 😀");
  // The characters before the missing one could have been drawn, but a refusal leaves the page
  // untouched: no opened colour state, no half-written text block.
  EXPECT_TRUE(page.empty());
  ASSERT_TRUE(commands::ns1::ns1_pdf_colored_text(page, 1, 2, 3, "a", {0.08, 0.32, 0.39}));
  // The q and Q pair confines the colour to this text, so whatever is drawn next keeps its own.
  // Glyph 68 is 0044 in hexadecimal.
  EXPECT_EQ(stream_of(page), "q\n0.08 0.32 0.39 rg\nBT\n/F1 3 Tf\n1 2 Td\n<0044> Tj\nET\nQ\n");
  page.clear();
  commands::ns1::pdf_fill_rect(page, 32, 10, 531, 1.5, {1, 1, 1});
  EXPECT_EQ(stream_of(page), "q\n1 1 1 rg\n32 10 531 1.5 re\nf\nQ\n");
}

TEST(Ns1PdfText, ShownColumns) {
  // Chosen out of order and with a repeat: the result follows the table's order and holds each
  // column once.
  const std::vector<qv::json::Usize> chosen = {6, 0, 0};
  auto shown = commands::ns1::shown_columns(chosen, 595);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].index, 0u);
  EXPECT_EQ(shown[1].index, 6u);
  // A page of 595 less a margin of 32 on each side leaves 531. Column 0 weighs 3.8 and column 6
  // weighs 2.2, so column 0 gets 531 × 3.8 / 6.0, about 336.3, and column 6 starts at about 368.3.
  EXPECT_DOUBLE_EQ(shown[0].width, 531 * 3.8 / 6.0);
  EXPECT_DOUBLE_EQ(shown[1].x, 32 + 531 * 3.8 / 6.0);
  const std::vector<qv::json::Usize> all = {0, 1, 2, 3, 4, 5, 6};
  shown = commands::ns1::shown_columns(all, 595);
  // With the seven columns the weights add up to 12.8, so column 0 shrinks to 531 × 3.8 / 12.8,
  // about 157.6. The figures are rounded to one decimal, hence the tolerance of 0.05.
  const double expected[] = {157.6, 41.5, 62.2, 45.6, 41.5, 91.3, 91.3};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(shown[i].width, expected[i], 0.05) << i;
  // The last column has index 6; higher indexes are dropped, and a choice made only of them leaves
  // nothing to show.
  EXPECT_TRUE(commands::ns1::shown_columns(std::vector<qv::json::Usize>{7, 9}, 595).empty());
}

// A request of `rows` lines of one version's rows, rendered with the line check's own lines.
class Ns1Pdf : public Ns1Test {
 protected:
  // The marks are added before publication because the renders read the published row. Only the
  // first row gets them, and the PDF is expected to show "npa" in capitals and "x" as it is.
  void SetUp() override {
    Ns1Test::SetUp();
    as(kAdmin);
    std::vector<json> rows = default_rows();
    rows[0]["marks"] = json::array({"npa", "x"});
    version = publish(rows);
    row_ids_ = row_ids(version);
  }
  // Takes the request through parsing, line check and rendering in that order. The first two are
  // expected to succeed; only a rendering failure is meant to reach the caller, through the
  // returned Result.
  Result<std::vector<std::uint8_t>> render(const json& r, bool draft) {
    auto request = protocol::ns1::request_from_value(r);
    EXPECT_TRUE(request);
    auto checked = commands::ns1::check_request_lines(*db, *request, false);
    EXPECT_TRUE(checked) << (checked ? "" : checked.error().diagnostic());
    return commands::ns1::render_ns1_request_pdf(*request, *checked, draft, clock);
  }
  // A failed render becomes the text "error " plus its message, so a test can compare refusals and
  // page contents in the same way.
  std::string text_of(const json& r, bool draft = true) {
    auto pdf = render(r, draft);
    if (!pdf) return "error " + pdf.error().message();
    return pdf_tool(*pdf, "pdftotext -layout {} -");
  }
  std::string version;
  // In the order of the published rows: entry 0 is the row that carries the marks.
  std::vector<std::string> row_ids_;
};

TEST_F(Ns1Pdf, DraftAndFinalRenders) {
  // Quantities 1 and 2 are chosen to bring out both "pièce" and "pièces", and 4 is the number
  // expected after "Indice" and "Révision".
  json r = request({line(row_ids_[0], 1), line(row_ids_[1], 2)}, "", 4);
  r["lines"][0]["note"] = "À livrer avant lundi";
  r["lines"][0]["supply_source"] = "SAP";
  r["lines"][0]["supply_reference"] = "4500012345";
  r["lines"][1]["destination"] = "";
  r["comment"] = "Urgent";
  auto pdf = render(r, true);
  ASSERT_TRUE(pdf) << pdf.error().diagnostic();
  EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 8), "%PDF-1.3");
  EXPECT_NE(pdf_tool(*pdf, "qpdf --check {}").find("No syntax or stream encoding errors"), std::string::npos);
  const std::string fonts = pdf_tool(*pdf, "pdffonts {}");
  EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Identity-H"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Identity-H       yes"), std::string::npos) << fonts;  // embedded
  // pdffonts prints two heading lines and then one line per font, so three line ends mean a single
  // font.
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;  // one font only
  const std::string info = pdf_tool(*pdf, "pdfinfo {}");
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
  // One page for the table of materials and one for the traceability, even with only two lines.
  EXPECT_EQ(pdf_field(info, "Pages:"), "2") << info;
  EXPECT_EQ(pdf_field(info, "Creator:"), "Quentrovia Studio") << info;
  EXPECT_EQ(pdf_field(info, "Producer:"), "Quentrovia Studio") << info;

  const std::string text = pdf_tool(*pdf, "pdftotext {} -");
  for (const char* expected :
       {"Demande de matériel NS1", "BROUILLON / Indice 4 / ", "DM-2026-01", "DEMANDEUR", "POSTE / SEI",
        "Commentaire : Urgent", "MATÉRIELS DEMANDÉS / 2 ligne(s)", "Désignation NS1", "NS1-12B", "pièce",
        "pièces", "4500012345", "Signalements : NPA, x", "Source d’approvisionnement : SAP",
        "Note : À livrer avant lundi", "Traçabilité et restrictions documentaires", "Source : MT02438 / Édition 2024 / 2024-03-01",
        "SHA-256 PDF : 0123456789abcdef", "Communication externe interdite sans autorisation de l’émetteur.",
        "Modèle : ns1-a4-6. Horodatage local. Aucun visa ou signature numérique.",
        "Quentrovia Studio | Révision 4 | 1/2", "Quentrovia Studio | Révision 4 | 2/2"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("DEMANDE INTERNE"), std::string::npos);
  // One traceability block for lines of one version.
  EXPECT_EQ(text.find("Catalogue structuré"), text.rfind("Catalogue structuré"));

  // The same request is rendered again with only the draft flag changed, so the difference in
  // wording comes from that flag.
  const std::string final_text = text_of(r, false);
  EXPECT_NE(final_text.find("DEMANDE INTERNE / Indice 4"), std::string::npos) << final_text;
  EXPECT_EQ(final_text.find("BROUILLON"), std::string::npos);
}

TEST_F(Ns1Pdf, LayoutCases) {
  // Landscape pages are 842 x 595.
  json wide = request({line(row_ids_[1])});
  wide["landscape"] = true;
  auto pdf = render(wide, true);
  ASSERT_TRUE(pdf);
  EXPECT_NE(pdf_tool(*pdf, "pdfinfo {}").find("842 x 595 pts"), std::string::npos);

  json none = request({line(row_ids_[1])});
  none["columns"] = json::array();
  // No chosen column is an error of the render, not an empty table.
  EXPECT_EQ(text_of(none), "error " + std::string(commands::ns1::kNoColumnMessage));
  none["columns"] = json::array({6, 0, 0});
  EXPECT_NE(text_of(none).find("Réf. approvisionnement"), std::string::npos);

  json emoji = request({line(row_ids_[1])});
  emoji["comment"] = "Livraison 🚚";
  // One character that the font lacks, here in the comment, makes the whole render fail instead of
  // being dropped or replaced.
  EXPECT_EQ(text_of(emoji), "error Caractère absent de la police locale : 🚚");

  // A header value of 45 lines is drawn in chunks of 20, 20 and 5, each with its label.
  json tall = request({line(row_ids_[1])});
  std::string many;
  for (int i = 0; i < 45; ++i) many += "ligne" + std::to_string(i) + "\n";
  // Without this the text would end in a line break, and wrapping would add a forty-sixth, empty
  // line.
  many.pop_back();
  tall["author"] = many;
  const std::string text = text_of(tall);
  std::size_t labels = 0;
  // The search resumes one position after each hit, so each printed label is counted once.
  for (std::size_t at = text.find("DEMANDEUR"); at != std::string::npos; at = text.find("DEMANDEUR", at + 1)) ++labels;
  EXPECT_EQ(labels, 3u) << text;
  EXPECT_NE(text.find("ligne44"), std::string::npos);

  // No header field, no request lines: still a table page and the traceability page.
  json bare = request({});
  // A single space counts as blank: the field and its label are left out of the header.
  for (const char* k : {"author", "post", "company", "project", "recipient", "delivery"}) bare[k] = " ";
  bare["reference"] = "";
  const std::string bare_text = text_of(bare);
  EXPECT_EQ(bare_text.find("DEMANDEUR"), std::string::npos);
  EXPECT_NE(bare_text.find("0 ligne(s)"), std::string::npos);
  EXPECT_NE(bare_text.find("1/2"), std::string::npos);
  EXPECT_NE(bare_text.find("2/2"), std::string::npos);
}

TEST_F(Ns1Pdf, TraceabilityOfTwoVersionsAndShortRows) {
  std::vector<json> next = default_rows();
  for (auto& r : next) r["review_note"] = "nouvelle identité";
  const std::string second = change_ok("import", import_data(extraction(default_rows())))["id"];
  // The changed notes make the second version differ from the first. The review moves it from
  // revision 1 to 2, the number the publication below must give.
  change_ok("review", {{"id", second}, {"revision", 1}, {"extraction", qualified(extraction(next))}});
  change_ok("publish", {{"id", second}, {"revision", 2}, {"comparisonReviewed", true}});
  exec("UPDATE ns1_catalogs SET active_version=NULL");  // any published row passes the draft check
  // The versions alternate: first, second, first. Blocks follow the order in which versions first
  // appear, and the third line adds none because its version already has one.
  json r = request({line(row_ids_[1]), line(row_ids(second)[1]), line(row_ids_[2])});
  const std::string text = text_of(r);
  const auto first_block = text.find("Catalogue structuré : " + version);
  const auto second_block = text.find("Catalogue structuré : " + second);
  ASSERT_NE(first_block, std::string::npos) << text;
  ASSERT_NE(second_block, std::string::npos) << text;
  // Both positions were asserted to exist first; a missing block would be npos, the largest value,
  // and could pass this comparison.
  EXPECT_LT(first_block, second_block);

  // A stored row of fewer cells prints empty texts where its cells are missing.
  json short_row = row("k9", "Z9");
  short_row["cells"] = json::array({"Seul"});
  short_row["states"] = json::array();
  // Inserted straight into the table, so the row reaches the renderer with one cell and no states,
  // without going through import or review.
  exec("INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,search_text,"
       "payload) VALUES('short','" + version + "',NULL,'k9','','','','','','','" + short_row.dump() + "')");
  auto pdf = render(request({line("short", 3)}), true);
  ASSERT_TRUE(pdf) << pdf.error().diagnostic();
  // The plural unit for quantity 3 shows that the line was drawn to its quantity column despite
  // the missing cells.
  EXPECT_NE(pdf_tool(*pdf, "pdftotext {} -").find("pièces"), std::string::npos);
}

}  // namespace
}  // namespace unit_commands_ns1_pdf
}  // namespace qv::ns1_test
