// The maintenance PDF: placing values, the first-page decorations, annex pages, the logo, and the merge of
// PDF files; the documents are checked with qpdf, pdffonts, pdftotext and pdftoppm where installed.

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ite/maintenance_pdf/render.hpp"
#include "ite/maintenance_pdf/resources.hpp"
#include "support/pdf_objects.hpp"
#include "support/temp_dir.hpp"

namespace unit_ite_maintenance_pdf_render {
namespace {

namespace fs = std::filesystem;
using qv::ite::Field;
using qv::ite::IteInputs;
using qv::ite::MaintenanceSheetData;

const qv::ite::GlyphMap& glyphs() { return *qv::ite::shared_glyph_map(); }

IteInputs example(const std::string& zone = "Voie 1") {
  return {{"line", "Ligne 1"},          {"post", "Poste A"},          {"zone", zone},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},        {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},   {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "12,5 Ω"},           {"projectNumber", "N-1"}};
}

MaintenanceSheetData sheet(IteInputs in, std::vector<IteInputs> further = {}) {
  return {*qv::protocol::ite::compute_ite_calculation(in), std::move(in), std::move(further)};
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Parsed {
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  std::string bytes;
  std::vector<QPDFObjectHandle> pages;
};

Parsed parse(std::string bytes) {
  Parsed p;
  p.bytes = std::move(bytes);
  p.pdf->processMemoryFile("test.pdf", p.bytes.data(), p.bytes.size());
  for (auto& page : QPDFPageDocumentHelper(*p.pdf).getAllPages()) p.pages.push_back(page.getObjectHandle());
  return p;
}

std::string contents(QPDFObjectHandle page) {
  std::string out;
  for (auto s : QPDFPageObjectHelper(page).getPageContents()) {
    auto data = s.getStreamData(qpdf_dl_generalized);
    out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return out;
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }
// The tools below come with scripts/install-deps.sh: one missing fails the test rather than checking less.
bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The font size and the place (x, y) of the text line whose glyphs start at `at` in a page stream.
std::array<double, 3> text_line_at(const std::string& stream, std::size_t at) {
  const std::size_t bt = stream.rfind("BT /TrakSans ", at);
  std::istringstream words(stream.substr(bt + 13, at - bt - 13));
  std::string size, tf, a, b, c, d, x, y;
  words >> size >> tf >> a >> b >> c >> d >> x >> y;
  return {std::stod(size), std::stod(x), std::stod(y)};
}

// Whether the page's raster (pdftoppm, grey) has some ink.
bool page_has_ink(const fs::path& pdf, int page, const fs::path& dir) {
  const fs::path out = dir / ("page" + std::to_string(page));
  if (run("pdftoppm -r 20 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
          pdf.string() + "' '" + out.string() + "'") != 0) {
    return false;
  }
  const auto bytes = read_file(out.string() + ".pgm");
  std::size_t dark = 0;
  for (std::size_t i = bytes.size() > 64 ? 64 : 0; i < bytes.size(); ++i) dark += bytes[i] < 200;
  return dark > 20;
}

TEST(MaintenancePdf, PlacingValues) {
  std::string b;
  Field f;
  f.size = 9;
  f.max_width = 24.6;
  f.x = 10;
  f.y = 20;
  ASSERT_TRUE(qv::ite::place_cell_text(b, "AB12", f, glyphs()));
  EXPECT_NE(b.find(" Tf 1 0 0 1 10.00000 20.00000 Tm <0024002500140015> Tj ET Q\n"), std::string::npos) << b;
  EXPECT_NE(b.find("/TrakSans 9.00000 Tf"), std::string::npos) << b;
  // A value kept on its middle line: the baseline moves by -(12.6 - 6.96) x 0.3465.
  b.clear();
  Field m;
  m.size = 12.6;
  m.old_size = 6.96;
  m.max_width = 100;
  m.middle = true;
  m.y = 100;
  ASSERT_TRUE(qv::ite::place_cell_text(b, "X", m, glyphs()));
  EXPECT_NE(b.find(" Tm <"), std::string::npos);
  EXPECT_NE(b.find("0.00000 98.04574 Tm"), std::string::npos) << b;
  // The ohm sign is drawn apart, black, as U+03A9.
  b.clear();
  Field r = m;
  r.middle = false;
  ASSERT_TRUE(qv::ite::place_cell_text(b, "1,23 \u2126", r, glyphs()));
  EXPECT_NE(b.find("<" + qv::ite::measure_text_width("1,23 ", glyphs())->hex + "> Tj"), std::string::npos) << b;
  EXPECT_NE(b.find("q 0 0 0 rg 0 0 0 RG 2 Tr"), std::string::npos) << b;
  EXPECT_NE(b.find("<0176> Tj"), std::string::npos) << b;
  // Nothing for an empty text; the missing-glyph refusal for a check mark.
  b.clear();
  ASSERT_TRUE(qv::ite::place_cell_text(b, "", r, glyphs()));
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(qv::ite::place_cell_text(b, "\u2713", r, glyphs()));
}

// One drawing of each kind, whole: a centred value shrunk to its width, a rotated one, values in a cell shrunk to
// its height or to its width, the ohm sign drawn apart in a cell, a text one em wide, and the header's text lines.
TEST(MaintenancePdf, EachKindOfTextDrawing) {
  const std::string blue = "q 0.180392 0.458824 0.713725 rg 0.180392 0.458824 0.713725 RG 2 Tr ";
  const std::array<double, 4> reading_cell{174, 186.18, 167.04, 194.01};
  const Field in_cell{.page = 1, .old_size = 6.96, .size = 12.6, .width = 20, .max_width = 100, .rotate = true,
                      .center = true, .middle = true, .cell = reading_cell};
  Field narrow = in_cell;
  narrow.cell = std::array<double, 4>{100, 108, 100, 300};
  const struct {
    Field field;
    const char* text;
    std::string drawn;
  } cases[] = {
      {{.x = 10, .y = 20, .size = 9, .width = 30, .max_width = 10, .center = true}, "AB12",
       blue + "0.1431 w BT /TrakSans 4.08782 Tf 1 0 0 1 20.00000 20.00000 Tm <0024002500140015> Tj ET Q\n"},
      {{.x = 50, .y = 60, .old_size = 7, .size = 9, .width = 40, .max_width = 100, .rotate = true, .center = true},
       "AB", blue + "0.3150 w BT /TrakSans 9.00000 Tf 0 1 -1 0 50.69300 73.99707 Tm <00240025> Tj ET Q\n"},
      {in_cell, "1,23",
       blue + "0.3951 w BT /TrakSans 11.28815 Tf 0 1 -1 0 184.04085 650.49000 Tm <0014000F00150016> Tj ET Q\n"},
      {narrow, "X", blue + "0.2692 w BT /TrakSans 7.69231 Tf 0 1 -1 0 106.69231 639.43465 Tm <003B> Tj ET Q\n"},
      {in_cell, "1,23 \u03A9",
       blue + "0.2588 w BT /TrakSans 7.39313 Tf 0 1 -1 0 182.67759 650.49000 Tm <0014000F001500160003> Tj ET Q\n"
              "q 0 0 0 rg 0 0 0 RG 2 Tr 0.2588 w BT /TrakSans 7.39313 Tf 0 1 -1 0 182.67759 666.93321 Tm <0176> Tj "
              "ET Q\n"},
      {{.x = 10, .y = 20, .size = 9, .max_width = 100}, "cc",
       blue + "0.3150 w BT /TrakSans 9.00000 Tf 1 0 0 1 10.00000 20.00000 Tm <00460046> Tj ET Q\n"},
  };
  std::string b;
  for (const auto& c : cases) {
    b.clear();
    ASSERT_TRUE(qv::ite::place_cell_text(b, c.text, c.field, glyphs())) << c.text;
    EXPECT_EQ(b, c.drawn) << c.text;
  }
  b.clear();

  ASSERT_TRUE(qv::ite::draw_text_line(b, "AB12", 9, {10, 20, 5}, "0.1 0.2 0.3", true, glyphs()));
  EXPECT_EQ(b, "q 0.1 0.2 0.3 rg 0.1 0.2 0.3 RG 2 Tr 0.0715 w BT /TrakSans 2.044 Tf 1 0 0 1 10.000 822.000 Tm "
               "<0024002500140015> Tj ET Q\n");
  b.clear();
  ASSERT_TRUE(qv::ite::draw_text_line(b, "cc", 6, {10, 20, 100}, "0 0 0", false, glyphs()));
  EXPECT_EQ(b, "q 0 0 0 rg BT /TrakSans 6.000 Tf 1 0 0 1 10.000 822.000 Tm <00460046> Tj ET Q\n");
  b.clear();
  ASSERT_TRUE(qv::ite::draw_centred_text(b, "10A", 7.5, 305, 527.9, 346.1, 540.8, "0 0 0", false, glyphs()));
  EXPECT_EQ(b, "q 0 0 0 rg BT /TrakSans 7.500 Tf 1 0 0 1 318.878 305.025 Tm <001400130024> Tj ET Q\n");
  b.clear();
  ASSERT_TRUE(qv::ite::draw_centred_text(b, "ABCDEFGH", 8, 0, 0, 10, 10, "0 0 0", true, glyphs()));
  EXPECT_EQ(b, "q 0 0 0 rg 0 0 0 RG 2 Tr 0.0441 w BT /TrakSans 1.260 Tf 1 0 0 1 1.500 836.559 Tm "
               "<002400250026002700280029002A002B> Tj ET Q\n");
}

TEST(MaintenancePdf, NumbersAsThePageWritesThem) {
  const std::pair<std::string, std::string> fixed[] = {
      {qv::ite::fixed_number(-0.0001, 3), "0.000"}, {qv::ite::fixed_number(-1.5, 2), "-1.50"},
      {qv::ite::fixed_number(-0.004, 2), "0.00"},   {qv::ite::fixed_number(-0.006, 2), "-0.01"},
      {qv::ite::fixed_number(12.3456, 3), "12.346"}, {qv::ite::fixed_number(0, 1), "0.0"},
  };
  for (const auto& [got, want] : fixed) EXPECT_EQ(got, want);
  const std::pair<std::string, std::string> plain[] = {
      {qv::ite::plain_number(-0.0), "0"},  {qv::ite::plain_number(-3.1), "-3.1"},
      {qv::ite::plain_number(1.035), "1.035"}, {qv::ite::plain_number(std::nan("")), "0"},
      {qv::ite::plain_number(-INFINITY), "0"},  {qv::ite::plain_number(652.4), "652.4"},
  };
  for (const auto& [got, want] : plain) EXPECT_EQ(got, want);
}

TEST(MaintenancePdf, HeaderBandLogoAndShunt) {
  auto with_logo = qv::ite::draw_header_band("", "", {}, std::pair<std::uint32_t, std::uint32_t>{200, 50}, glyphs());
  ASSERT_TRUE(with_logo);
  EXPECT_NE(with_logo->find("q 100.000 0 0 25.000 27.000 785.500 cm /QVLogo Do Q\n"), std::string::npos);
  auto square = qv::ite::draw_header_band("", "", {}, std::pair<std::uint32_t, std::uint32_t>{100, 100}, glyphs());
  EXPECT_NE(square->find("q 34.000 0 0 34.000 60.000 781.000 cm /QVLogo Do Q\n"), std::string::npos);
  auto none = qv::ite::draw_header_band("TEMPLATE", "M\n", {}, std::nullopt, glyphs());
  EXPECT_NE(none->find("q 1 0 0 1 14.5 56 cm 33 729.000 60 28 re W n\nM\nTEMPLATE\nQ\nQ\n"), std::string::npos);
  EXPECT_NE(none->find("q 1 0 0 1 65.5 56.5 cm 155 726.000 263 31 re W n\nM\nTEMPLATE\nQ\nQ\n"), std::string::npos);
  EXPECT_NE(none->find("q 1 1 1 rg 10 652.4 580 151.6 re f Q\n"), std::string::npos);
  // POSTE struck when the centre is chosen; a lower-case value strikes nothing.
  auto centre = qv::ite::draw_header_band("", "", {{"POSTE_CENTRE", "Centre"}, {"I9", "120"}}, std::nullopt, glyphs());
  EXPECT_NE(centre->find("q 0.42 0.47 0.52 RG 0.6 w 221.000 760.579 m "), std::string::npos);
  auto lower = qv::ite::draw_header_band("", "", {{"POSTE_CENTRE", "poste"}}, std::nullopt, glyphs());
  EXPECT_EQ(lower->find("RG 0.6 w 221.000"), std::string::npos);

  auto shunt = qv::ite::draw_shunt_box("12.5 \u03A9", glyphs());
  ASSERT_TRUE(shunt);
  EXPECT_NE(shunt->find("q 0.2627 0.447 0.6157 RG 0.6 w 209.7 641.20 104.00 30.80 re S Q\n"), std::string::npos);
  EXPECT_NE(shunt->find("<" + qv::ite::measure_text_width("12.5", glyphs())->hex + "> Tj"), std::string::npos);
  EXPECT_NE(shunt->find("<00030176> Tj"), std::string::npos);
  EXPECT_NE(shunt->find("q 0 0 0 rg 0 0 0 RG 2 Tr"), std::string::npos);
  // The unit written close to the number is taken off it all the same.
  EXPECT_EQ(*qv::ite::draw_shunt_box("12.5Ω", glyphs()), *shunt);
  auto plain = qv::ite::draw_shunt_box("", glyphs());
  EXPECT_EQ(plain->find(std::string(qv::ite::kMaintenancePdfMessage)), std::string::npos);

  // CIT label lines for "reception" at 268, 274.6, 281.2 and 287.8 from the top.
  qv::protocol::ite::Calculation c;
  c.values.json = {{"receptionTurns", 12}, {"receptionConnections", {"/", "/", "1 et 3"}}};
  auto cit = qv::ite::draw_cit_labels(c, glyphs());
  ASSERT_TRUE(cit);
  for (const char* y : {" 574.000 Tm", " 567.400 Tm", " 560.800 Tm", " 554.200 Tm"}) {
    EXPECT_NE(cit->find(y), std::string::npos) << y << "\n" << *cit;
  }
}

// The header band's boxes: three rounded bands, the separators between their boxes, each label and value 8 points
// inside its box, the values shrunk to the box less 16 points.
TEST(MaintenancePdf, HeaderBandBoxesLabelsAndValues) {
  const struct {
    const char* cell;
    const char* label;
    double left, right, top, height;
  } boxes[] = {
      {"I4", "ZONE", 18.5, 135.5, 72, 35},
      {"R4", "VOIE", 135.5, 213, 72, 35},
      {"AE4", "POSTE – CENTRE", 213, 351, 72, 35},
      {"I5", "LIGNE", 351, 569, 72, 35},
      {"I9", "LONGUEUR", 18.5, 119, 111, 20},
      {"X9", "DU KM", 119, 218.5, 111, 20},
      {"AF9", "AU KM", 218.5, 318, 111, 20},
      {"N10", "TYPE D’ÉLECTRIFICATION", 318, 451, 111, 20},
      {"AH10", "FRÉQUENCE", 451, 569, 111, 20},
      {"R11", "ÉTALONNAGE IN 3630 – ANNEXE", 18.5, 174.5, 134, 20},
      {"AA11", "PARAGRAPHE", 174.5, 263, 134, 20},
      {"AB11", "TECHNOLOGIE / MONTAGE", 263, 395.5, 134, 20},
      {"O12", "CENTRE OU POSTE ÉMISSION", 395.5, 569, 134, 20},
  };
  std::map<std::string, std::string> cells;
  for (const auto& b : boxes) cells[b.cell] = std::string(40, 'W') + b.cell;  // wider than any box
  auto band = qv::ite::draw_header_band("", "", cells, std::nullopt, glyphs());
  ASSERT_TRUE(band);
  const std::string& out = *band;
  // The size and place of the text line drawing `text`.
  auto drawn = [&](const std::string& text) -> std::array<double, 3> {
    const std::string tj = "<" + qv::ite::measure_text_width(text, glyphs())->hex + "> Tj";
    const std::size_t at = out.find(tj);
    if (at == std::string::npos) return {-1, -1, -1};
    return text_line_at(out, at);
  };
  for (const auto& b : boxes) {
    const bool tall = b.height > 30;
    const auto label = drawn(b.label);
    EXPECT_DOUBLE_EQ(label[0], tall ? 6.3 : 5.4) << b.cell;
    EXPECT_DOUBLE_EQ(label[1], b.left + 8) << b.cell;
    EXPECT_NEAR(label[2], 842 - b.top - (tall ? 11.5 : 7.3), 1e-3) << b.cell;
    const std::string value = cells[b.cell] + (std::string_view(b.cell) == "I9" ? " m" : "");  // the length's unit
    const auto v = drawn(value);
    EXPECT_NEAR(v[0], (b.right - b.left - 16) / qv::ite::measure_text_width(value, glyphs())->width, 1e-3) << b.cell;
    EXPECT_DOUBLE_EQ(v[1], b.left + 8) << b.cell;
    EXPECT_NEAR(v[2], 842 - b.top - (tall ? 27.5 : 16.6), 1e-3) << b.cell;
  }
  EXPECT_NE(out.find("q 0.2 0.24 0.28 RG 0.9 w\n24.500 776.000 m 563.000 776.000 l "), std::string::npos);
  EXPECT_NE(out.find(" 569.000 816.000 l "), std::string::npos);
  EXPECT_NE(out.find("q 0.945 0.953 0.961 rg\n23.500 735.000 m 564.000 735.000 l "), std::string::npos);
  EXPECT_NE(out.find("q 0.945 0.953 0.961 rg\n22.500 711.000 m 565.000 711.000 l "), std::string::npos);
  EXPECT_NE(out.find("q 0.945 0.953 0.961 rg\n22.500 688.000 m 565.000 688.000 l "), std::string::npos);
  for (const char* separators :
       {"f 0.84 0.86 0.88 RG 0.6 w 135.5 739.000 m 135.5 766.000 l S 213 739.000 m 213 766.000 l S 351 739.000 m "
        "351 766.000 l S Q\n",
        "f 0.84 0.86 0.88 RG 0.6 w 119 715.000 m 119 727.000 l S 218.5 715.000 m 218.5 727.000 l S 318 715.000 m 318 "
        "727.000 l S 451 715.000 m 451 727.000 l S Q\n",
        "f 0.84 0.86 0.88 RG 0.6 w 174.5 692.000 m 174.5 704.000 l S 263 692.000 m 263 704.000 l S 395.5 692.000 m "
        "395.5 704.000 l S Q\n"}) {
    EXPECT_NE(out.find(separators), std::string::npos) << separators;
  }
  // The word not chosen struck through, whole.
  for (const auto& [choice, strike] : {std::pair{"Poste", "q 0.42 0.47 0.52 RG 0.6 w 249.359 760.579 m 275.261 760.579 l S Q\n"},
                                         std::pair{"Centre", "q 0.42 0.47 0.52 RG 0.6 w 221.000 760.579 m 242.355 760.579 l S Q\n"}}) {
    auto struck = qv::ite::draw_header_band("", "", {{"POSTE_CENTRE", choice}}, std::nullopt, glyphs());
    ASSERT_TRUE(struck);
    const std::size_t at = struck->find("q 0.42 0.47 0.52 RG 0.6 w ");
    ASSERT_NE(at, std::string::npos) << choice;
    EXPECT_EQ(struck->substr(at, struck->find('\n', at) + 1 - at), strike) << choice;
  }
}

// The strokes over the support not chosen, and the fuse box with the BET's fuse on its support.
TEST(MaintenancePdf, SupportStrikesAndTheFuseBox) {
  const struct {
    const char* key;
    const char* value;
    const char* strike;
  } strikes[] = {
      {"betSupport", "Platine", "q 0 0 0 RG 0.8 w 397.40 291.40 m 423.50 291.40 l S Q\n"},
      {"betSupport", "Châssis", "q 0 0 0 RG 0.8 w 397.40 279.30 m 419.20 279.30 l S Q\n"},
      {"rutaSupport", "Platine", "q 0 0 0 RG 0.8 w 91.00 158.60 m 132.60 158.60 l S Q\n"},
      {"rutaSupport", "Châssis", "q 0 0 0 RG 0.8 w 91.00 146.50 m 130.70 146.50 l S Q\n"},
  };
  const std::string stabilisation = qv::ite::draw_support_strikes(example());
  EXPECT_EQ(stabilisation, "q 0 0 0 RG 0.8 w 118.00 388.40 m 160.50 388.40 l S Q\n");
  for (const auto& c : strikes) {
    IteInputs in = example();
    in[c.key] = c.value;
    EXPECT_EQ(qv::ite::draw_support_strikes(in), stabilisation + c.strike) << c.key << " " << c.value;
  }
  const std::string fuse_box = "q 1 1 1 rg 306.20 302.40 38.70 10.50 re f Q\nq 0 0 0 rg BT /TrakSans 7.500 Tf 1 0 0 1 318.878 "
                               "305.025 Tm <001400130024> Tj ET Q\n";
  EXPECT_EQ(*qv::ite::draw_fuse_box(example(), glyphs()), fuse_box);
  for (const auto& [support, y] : {std::pair{"Platine", "278.150"}, std::pair{"Châssis", "294.150"}}) {
    IteInputs in = example();
    in["betSupport"] = support;
    in["betFuse"] = "16A";
    auto box = qv::ite::draw_fuse_box(in, glyphs());
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, fuse_box + "q 0.180392 0.458824 0.713725 rg 0.180392 0.458824 0.713725 RG 2 Tr 0.2800 w BT /TrakSans "
                               "8.000 Tf 1 0 0 1 261.633 " + y + " Tm <001400190024> Tj ET Q\n")
        << support;
  }
}

// The CIT boxes beside the two ends, their main lines blue and bold, the others grey; the shunt box whole.
TEST(MaintenancePdf, CitBoxesAndTheShuntBoxWhole) {
  qv::protocol::ite::Calculation c;
  c.values.json = {{"emissionTurns", "ABCDEFGHIJKL"}, {"emissionConnections", {"/", "/", "2 et 4"}},
                   {"receptionTurns", "ABCDEFGHIJKL"}};  // bridges too long for their boxes
  auto cit = qv::ite::draw_cit_labels(c, glyphs());
  ASSERT_TRUE(cit);
  const std::string bold = "q 0.180392 0.458824 0.713725 rg 0.180392 0.458824 0.713725 RG 2 Tr ";
  const std::string bridge = "<00330052005100570003002400250026002700280029002A002B002C002D002E002F> Tj ET Q\n";
  EXPECT_EQ(*cit, bold + "0.1309 w BT /TrakSans 3.740 Tf 1 0 0 1 105.000 574.000 Tm " + bridge + bold +
                      "0.1557 w BT /TrakSans 4.448 Tf 1 0 0 1 524.500 590.000 Tm " + bridge +
                      "q 0.42 0.47 0.52 rg BT /TrakSans 5.400 Tf 1 0 0 1 524.500 583.400 Tm "
                      "<002F004C0044004C00560052005100560003001D> Tj ET Q\n" +
                      bold + "0.2170 w BT /TrakSans 6.200 Tf 1 0 0 1 524.500 576.800 Tm <0015> Tj ET Q\n" + bold +
                      "0.2170 w BT /TrakSans 6.200 Tf 1 0 0 1 524.500 570.200 Tm <0017> Tj ET Q\n");
  auto shunt = qv::ite::draw_shunt_box("12.5 \u03A9", glyphs());
  ASSERT_TRUE(shunt);
  EXPECT_EQ(*shunt,
            "q 1 1 1 rg 209 639.1 105.5 35.4 re f Q\nq 0.2627 0.447 0.6157 RG 0.6 w 209.7 641.20 104.00 30.80 re S Q\n"
            "q 0 0 0 rg 0 0 0 RG 2 Tr 0.3010 w BT /TrakSans 8.600 Tf 1 0 0 1 227.907 660.500 Tm "
            "<0036002B00380031003700030027000A0028003600360024002C001D> Tj ET Q\n"
            "q 0 0 0 RG 0.7 w 227.91 659.00 m 295.49 659.00 l S Q\n" + bold +
                "0.3675 w BT /TrakSans 10.500 Tf 1 0 0 1 246.099 646.500 Tm <0014001500110018> Tj ET Q\n"
                "q 0 0 0 rg 0 0 0 RG 2 Tr 0.3675 w BT /TrakSans 10.500 Tf 1 0 0 1 266.535 646.500 Tm <00030176> Tj ET Q\n");
}

// An annex line is cut before the glyph that would take it past 515 points at 9 points.
TEST(MaintenancePdf, AnnexLinesWrapAtTheirWidth) {
  const std::string cs(114, 'c');  // 513 points
  auto lines = qv::ite::annex_line_wrap({cs + " c", cs + "ic", "a\nb"}, glyphs());
  ASSERT_TRUE(lines) << lines.error().diagnostic();
  EXPECT_EQ(*lines, (std::vector<std::string>{cs, " c", "", cs + "i", "c", "", "a", "b", ""}));  // 515.5, 514.9995
  auto long_one = qv::ite::annex_line_wrap({std::string(300, 'c')}, glyphs());
  ASSERT_TRUE(long_one);
  EXPECT_EQ(*long_one, (std::vector<std::string>{cs, cs, std::string(72, 'c'), ""}));
}

TEST(MaintenancePdf, DocumentsAndAnnexes) {
  EXPECT_EQ(qv::ite::render_maintenance_pdf({}, nullptr).error(), qv::AppError::validation("Aucune zone à exporter."));

  IteInputs long_one = example("Voie 2");
  std::string notes;
  for (int i = 0; i < 49; ++i) notes += "ligne " + std::to_string(i) + "\n";
  long_one["line"] = notes;  // 50 pieces with the final empty one, plus the blank line after the text
  auto two = qv::ite::render_maintenance_pdf({sheet(example()), sheet(long_one)}, nullptr);
  ASSERT_TRUE(two) << two.error().diagnostic();
  Parsed p = parse(*two);
  ASSERT_EQ(p.pages.size(), 6u);  // 2 + 2 + 2 annex pages (51 lines: 49 then 2)
  EXPECT_TRUE(two->starts_with("%PDF-1.3"));
  for (auto& page : p.pages) EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
  const std::string annex = contents(p.pages[4]);
  EXPECT_NE(annex.find(" 12 Tf 1 0 0 1 40 785 Tm"), std::string::npos);
  // The value went to the annex: the header box shows "Annexe".
  EXPECT_NE(contents(p.pages[2]).find(qv::ite::measure_text_width("Annexe", glyphs())->hex), std::string::npos);

  qv::test::TempDir dir("ite-pdf");
  const fs::path file = dir.path() / "two.pdf";
  std::ofstream(file, std::ios::binary) << *two;
  ASSERT_TRUE(have("qpdf")) << "qpdf comes with the packages the build installs";
  {
    EXPECT_EQ(run("qpdf --check '" + file.string() + "' >/dev/null 2>&1"), 0);
  }
  ASSERT_TRUE(have("pdffonts")) << "pdffonts comes with the packages the build installs";
  {
    const std::string fonts = output_of("pdffonts '" + file.string() + "'");
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Identity-H"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
  }
  // The sheet says it was made by the product, not by the template's own maker.
  ASSERT_TRUE(have("pdfinfo")) << "pdfinfo comes with the packages the build installs";
  {
    const std::string info = output_of("pdfinfo '" + file.string() + "'");
    EXPECT_NE(info.find("Creator:         Quentrovia Studio\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Quentrovia Studio\n"), std::string::npos) << info;
  }
  ASSERT_TRUE(have("pdftotext")) << "pdftotext comes with the packages the build installs";
  {
    const std::string text = output_of("pdftotext '" + file.string() + "' -");
    EXPECT_NE(text.find("Annexe · zone 2 · 1"), std::string::npos);
    EXPECT_NE(text.find("Annexe · zone 2 · 2"), std::string::npos);
    EXPECT_NE(text.find("Cellule I5 : ligne 0"), std::string::npos);
  }
  ASSERT_TRUE(have("pdftoppm")) << "pdftoppm comes with the packages the build installs";
  {
    EXPECT_TRUE(page_has_ink(file, 1, dir.path()));
    EXPECT_TRUE(page_has_ink(file, 2, dir.path()));
  }
}

TEST(MaintenancePdf, FurtherReadingsAndTheirLimit) {
  std::vector<IteInputs> sets(20, IteInputs{{"measured_uvePlus", "1,23 Ω"}});
  auto full = qv::ite::render_maintenance_pdf({sheet(example(), sets)}, nullptr);
  ASSERT_TRUE(full) << full.error().diagnostic();
  Parsed p = parse(*full);
  const std::string page1 = contents(p.pages[1]);
  // Column L is at 174 to 186.18; the twentieth further set 270 points to its right, blue.
  const std::string hex = "<" + qv::ite::measure_text_width("1,23 ", glyphs())->hex + "> Tj";
  std::size_t drawn = 0;
  for (std::size_t at = page1.find(hex); at != std::string::npos; at = page1.find(hex, at + 1)) ++drawn;
  EXPECT_EQ(drawn, 20u);  // the twenty further columns, blue (column L shows the first set)
  EXPECT_NE(page1.find("0.180392 0.458824 0.713725 rg 0.180392 0.458824 0.713725 RG 2 Tr"), std::string::npos);
  sets.push_back({});
  EXPECT_EQ(qv::ite::render_maintenance_pdf({sheet(example(), sets)}, nullptr).error().message(),
            "La fiche ITE compte 21 colonnes de relevés : exportez au plus 21 relevés.");
}

// Each page's stream: its own transform, the first page's connectors and decorations, every field on its own
// page and once, the header band's values only in the band, and the further readings one column step apart.
TEST(MaintenancePdf, EachFieldOnItsPageOnceAndInItsColumn) {
  IteInputs in = example("Zébulon");
  std::vector<IteInputs> sets(20, IteInputs{{"measured_uvePlus", "1,23 Ω"}});
  auto pdf = qv::ite::render_maintenance_pdf({sheet(in, sets)}, nullptr);
  ASSERT_TRUE(pdf) << pdf.error().diagnostic();
  Parsed p = parse(*pdf);
  ASSERT_EQ(p.pages.size(), 2u);
  const std::string p0 = contents(p.pages[0]);
  const std::string p1 = contents(p.pages[1]);
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  auto hex = [](const char* text) { return "<" + qv::ite::measure_text_width(text, glyphs())->hex + "> Tj"; };
  const std::string first = "q 1 0 0 1 0 -24 cm\nq 1.035 0 0 1.035 -3.1 -44.75 cm\nq 0.180392 0.458824 0.713725 RG 1.8 w 0 J\n";
  EXPECT_TRUE(p0.starts_with(first)) << p0.substr(0, 300);
  EXPECT_TRUE(p1.starts_with("q\nq 1 0 0 1 0 0 cm\nq\n")) << p1.substr(0, 100);
  EXPECT_EQ(p1.find("RG 1.8 w 0 J"), std::string::npos);
  // The zone in its header box and in U54; the shunt in its own box; no further reading on the first page.
  const std::string zone = qv::ite::measure_text_width("Zébulon", glyphs())->hex;
  EXPECT_EQ(count(p0, zone), 2u);
  EXPECT_EQ(count(p1, zone), 0u);
  EXPECT_EQ(count(p0, "<" + qv::ite::measure_text_width("12,5", glyphs())->hex), 1u);
  EXPECT_EQ(count(p0, hex("1,23 ")), 0u);
  // The template's first page drawn again in the header band's clips, with the first page's transform.
  const std::size_t body = p0.find("Q\nq\n");
  ASSERT_NE(body, std::string::npos);
  const std::string page0_start = p0.substr(body + 4, 200);
  const std::string clip = "60 28 re W n\nq 1.035 0 0 1.035 -3.1 -44.75 cm\n";
  ASSERT_NE(p0.find(clip), std::string::npos);
  EXPECT_EQ(p0.substr(p0.find(clip) + clip.size(), 200), page0_start);

  // The further readings: their texts at the same height and size, 13.5 points apart.
  std::vector<double> xs;
  std::set<std::pair<double, double>> heights_and_sizes;
  const std::string h = hex("1,23 ");
  for (std::size_t at = p1.find(h); at != std::string::npos; at = p1.find(h, at + 1)) {
    const auto [size, x, y] = text_line_at(p1, at);
    xs.push_back(x);
    heights_and_sizes.insert({size, y});
  }
  ASSERT_EQ(xs.size(), 20u);
  std::sort(xs.begin(), xs.end());
  for (std::size_t k = 1; k < xs.size(); ++k) EXPECT_NEAR(xs[k] - xs[k - 1], 13.5, 1e-4) << k;
  EXPECT_EQ(heights_and_sizes.size(), 1u);
}

// The plate's serial is written under the chassis one, from the same left edge.
TEST(MaintenancePdf, ThePlateSerialIsAlignedOnTheChassisOne) {
  IteInputs in = example();
  in["betChassis"] = "QC17";
  in["betPlate"] = "QP28";
  auto pdf = qv::ite::render_maintenance_pdf({sheet(in)}, nullptr);
  ASSERT_TRUE(pdf) << pdf.error().diagnostic();
  const std::string p0 = contents(parse(*pdf).pages[0]);
  for (const char* serial : {"QC17", "QP28"}) {
    const std::size_t at = p0.find("Tm <" + qv::ite::measure_text_width(serial, glyphs())->hex + "> Tj");
    ASSERT_NE(at, std::string::npos) << serial;
    EXPECT_EQ(p0.substr(p0.rfind(" 1 0 0 1 ", at), 18), " 1 0 0 1 427.50000") << serial;
  }
  // The first page's connectors, each point to five decimals.
  const std::size_t j = p0.find("RG 1.8 w 0 J\n");
  ASSERT_NE(j, std::string::npos);
  std::istringstream line(p0.substr(j + 13, p0.find('\n', j + 13) - j - 13));
  std::string x1, y1, m, x2, y2, l;
  line >> x1 >> y1 >> m >> x2 >> y2 >> l;
  EXPECT_EQ(m + l, "ml");
  for (const std::string& v : {x1, y1, x2, y2}) EXPECT_EQ(v.size() - v.find('.'), 6u) << v;
}

// A value exactly as wide as its cell allows stays in it; one glyph more goes to the annex.
TEST(MaintenancePdf, AValueAsWideAsItsCellStaysInIt) {
  for (const auto& [length, pages] : {std::pair{15, 2u}, std::pair{16, 3u}}) {
    IteInputs in = example();
    in["rutaChassis"] = std::string(length, 'c');  // K56: 45 points at 6 points a glyph of half an em
    auto pdf = qv::ite::render_maintenance_pdf({sheet(in)}, nullptr);
    ASSERT_TRUE(pdf) << pdf.error().diagnostic();
    EXPECT_EQ(parse(*pdf).pages.size(), pages) << length;
  }
}

// The form's reference in the title block is the one the sheet's screen gives; a box holding a value shows it
// alone, while an empty box and a value the maker's tables do not give keep "à compléter".
TEST(MaintenancePdf, TheTitleGivesTheFormAndNoMarkCrossesAValue) {
  IteInputs in = example();
  in["electrification"] = "25KV";
  in["termination"] = "CIT 430AT";  // 25 kV birail at 40 m: the maker's tables of this version give no figures
  auto pdf = qv::ite::render_maintenance_pdf({sheet(in)}, nullptr);
  ASSERT_TRUE(pdf) << pdf.error().diagnostic();
  qv::test::TempDir dir("ite-pdf-marks");
  const fs::path file = dir.path() / "sheet.pdf";
  std::ofstream(file, std::ios::binary) << *pdf;
  ASSERT_TRUE(have("pdftotext")) << "pdftotext comes with the packages the build installs";

  const std::string text = output_of("pdftotext -f 1 -l 1 '" + file.string() + "' -");
  EXPECT_NE(text.find("Référence du formulaire : Sy 0018 6224"), std::string::npos) << text;
  EXPECT_EQ(text.find("Référence du formulaire : à compléter"), std::string::npos) << text;

  struct Word {
    double x0, y0, x1, y1;
    std::string text;
  };
  std::vector<Word> words;
  std::istringstream html(output_of("pdftotext -f 1 -l 1 -bbox '" + file.string() + "' -"));
  for (std::string line; std::getline(html, line);) {
    Word w{};
    char word[200] = {};
    if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%199[^<]", &w.x0, &w.y0,
                    &w.x1, &w.y1, word) == 5) {
      w.text = word;
      words.push_back(w);
    }
  }
  auto crossing = [&](const std::string& value) {
    std::size_t values = 0, crossed = 0;
    for (const Word& v : words) {
      if (v.text != value) continue;
      ++values;
      for (const Word& m : words) {
        // pdftotext's boxes run from the font's ascent to its descent: the inked parts are compared, capitals
        // for the value and lower case for the mark, each above its baseline.
        const double vh = v.y1 - v.y0, mh = m.y1 - m.y0;
        const double v_base = v.y1 - 0.19 * vh, m_base = m.y1 - 0.19 * mh;
        if (m.text == "compléter" && m.x0 < v.x1 && v.x0 < m.x1 && m_base - 0.47 * mh < v_base &&
            v_base - 0.645 * vh < m_base) {
          ++crossed;
        }
      }
    }
    return std::pair{values, crossed};
  };
  // The reception and emission units (J19, V19) and the first bridge line (AK40).
  EXPECT_EQ(crossing("430AT"), (std::pair<std::size_t, std::size_t>{2, 0}));
  EXPECT_EQ(crossing("CIT"), (std::pair<std::size_t, std::size_t>{2, 0}));
  EXPECT_EQ(crossing("C+").second, 0u);
  // The empty boxes under the units keep their marks, and a value the tables do not give is printed to complete.
  std::size_t marks = 0;
  for (const Word& w : words) marks += w.text == "compléter";
  EXPECT_GT(marks, 30u);
  auto cells = qv::protocol::ite::maintenance_cell_values(in, sheet(in).calculation);
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->at("H61"), "à compléter");
  EXPECT_NE(contents(parse(*pdf).pages[0]).find("0.180392 0.458824 0.713725 rg 0.180392 0.458824 0.713725 RG 2 Tr"),
            std::string::npos);
}

// The annex pages: 49 lines each, from the top down, 14 points apart.
TEST(MaintenancePdf, AnnexPagesHoldFortyNineLines) {
  IteInputs long_one = example();
  std::string notes;
  for (int i = 0; i < 49; ++i) notes += "ligne " + std::to_string(i) + "\n";
  long_one["line"] = notes;
  auto pdf = qv::ite::render_maintenance_pdf({sheet(long_one)}, nullptr);
  ASSERT_TRUE(pdf) << pdf.error().diagnostic();
  Parsed p = parse(*pdf);
  ASSERT_EQ(p.pages.size(), 4u);
  const std::string a1 = contents(p.pages[2]);
  const std::string a2 = contents(p.pages[3]);
  auto lines = [](const std::string& page) {
    std::size_t n = 0;
    for (std::size_t at = page.find(" 9 Tf "); at != std::string::npos; at = page.find(" 9 Tf ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(lines(a1), 49u);
  EXPECT_EQ(lines(a2), 2u);
  EXPECT_NE(a1.find(" 9 Tf 1 0 0 1 40 755 Tm <" + qv::ite::measure_text_width("Cellule I5 : ligne 0", glyphs())->hex + ">"),
            std::string::npos);
  EXPECT_NE(a1.find(" 9 Tf 1 0 0 1 40 741 Tm <" + qv::ite::measure_text_width("ligne 1", glyphs())->hex + ">"),
            std::string::npos);
  EXPECT_NE(a2.find(" 9 Tf 1 0 0 1 40 755 Tm <"), std::string::npos);
  // Exactly 49 lines fill one page, and no empty one follows.
  notes.clear();
  for (int i = 0; i < 47; ++i) notes += "ligne " + std::to_string(i) + "\n";
  long_one["line"] = notes;
  auto full = qv::ite::render_maintenance_pdf({sheet(long_one)}, nullptr);
  ASSERT_TRUE(full) << full.error().diagnostic();
  Parsed f = parse(*full);
  ASSERT_EQ(f.pages.size(), 3u);
  EXPECT_EQ(lines(contents(f.pages[2])), 49u);
}

TEST(MaintenancePdf, LogoIsTakenFromItsOwnFrame) {
  const auto rgb = read_file(fs::path(QV_FIXTURES_DIR) / "ite" / "logo_rgb_300x100.jpg");
  const auto grey = read_file(fs::path(QV_FIXTURES_DIR) / "ite" / "logo_grey_200x50.jpg");
  const auto cmyk = read_file(fs::path(QV_FIXTURES_DIR) / "ite" / "logo_cmyk_100x100.jpg");
  struct Case {
    std::vector<std::uint8_t> jpeg;
    const char* space;
    const char* size;
  };
  for (const Case& c : {Case{rgb, "/DeviceRGB", "/Width 300"}, Case{grey, "/DeviceGray", "/Width 200"},
                        Case{cmyk, "/DeviceCMYK", "/Width 100"}}) {
    const qv::ite::IteLogo logo{c.jpeg, 1, 1};  // the sizes given are not trusted
    auto pdf = qv::ite::render_maintenance_pdf({sheet(example())}, &logo);
    ASSERT_TRUE(pdf) << pdf.error().diagnostic();
    Parsed p = parse(*pdf);
    QPDFObjectHandle image = p.pages[0].getKey("/Resources").getKey("/XObject").getKey("/QVLogo");
    ASSERT_TRUE(image.isStream());
    const std::string dict = image.getDict().unparse();
    EXPECT_NE(dict.find(c.space), std::string::npos) << dict;
    EXPECT_NE(dict.find(c.size), std::string::npos) << dict;
    EXPECT_NE(dict.find("/DCTDecode"), std::string::npos) << dict;
  }
  const qv::ite::IteLogo not_jpeg{{'G', 'I', 'F', '8'}, 10, 10};
  EXPECT_EQ(qv::ite::render_maintenance_pdf({sheet(example())}, &not_jpeg).error(),
            qv::AppError::validation("Logo invalide : choisissez une image JPEG."));
}

TEST(MaintenancePdf, FontResourcesReachEveryPage) {
  // The template's second page names its resources by reference; in the rendering every page holds its own,
  // and they all reach the first page's TrakSans.
  const std::string_view t = qv::ite::maintenance_template_pdf();
  QPDF pdf;
  pdf.processMemoryFile("t.pdf", t.data(), t.size());
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[1].getObjectHandle().getKey("/Resources").isIndirect());
  auto rendered = qv::ite::render_maintenance_pdf({sheet(example())}, nullptr);
  ASSERT_TRUE(rendered) << rendered.error().diagnostic();
  Parsed p = parse(*rendered);
  ASSERT_GE(p.pages.size(), 2u);
  const QPDFObjGen font = p.pages[0].getKey("/Resources").getKey("/Font").getKey("/TrakSans").getObjGen();
  for (auto& page : p.pages) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    EXPECT_FALSE(resources.isIndirect());
    EXPECT_EQ(resources.getKey("/Font").getKey("/TrakSans").getObjGen(), font);
  }
}

// A document whose pages inherit their media box and resources from the page tree.
std::string inheriting_pdf(const std::string& text) {
  const std::string content = "BT /F1 24 Tf 20 40 Td (" + text + ") Tj ET 0 0 m 100 100 l 5 w S";
  return qv::test::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >> "
      "/Rotate 0 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Outlines /Count 0 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
  });
}

TEST(MaintenancePdfMerge, PagesKeepWhatTheyInherited) {
  const std::string a = inheriting_pdf("A");
  const std::string b = inheriting_pdf("B");
  auto merged = qv::ite::merge_pdfs({a, b, a});
  ASSERT_TRUE(merged) << merged.error().diagnostic();
  EXPECT_TRUE(merged->starts_with("%PDF-1.5"));
  Parsed p = parse(*merged);
  ASSERT_EQ(p.pages.size(), 6u);
  for (auto& page : p.pages) {
    EXPECT_EQ(page.getKey("/MediaBox").unparseResolved(), "[ 0 0 200 100 ]");
    EXPECT_TRUE(page.getKey("/Resources").isDictionary());
  }
  QPDFObjectHandle root = p.pdf->getRoot();
  EXPECT_FALSE(root.hasKey("/Outlines"));
  QPDFObjectHandle tree = root.getKey("/Pages");
  auto keys = tree.getKeys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"/Count", "/Kids", "/Type"}));
  EXPECT_EQ(tree.getKey("/Count").getIntValue(), 6);
  EXPECT_NE(p.pages[0].getObjGen(), p.pages[4].getObjGen());  // the same file twice: distinct pages

  qv::test::TempDir dir("ite-merge");
  const fs::path file = dir.path() / "merged.pdf";
  std::ofstream(file, std::ios::binary) << *merged;
  ASSERT_TRUE(have("qpdf")) << "qpdf comes with the packages the build installs";
  {
    EXPECT_EQ(run("qpdf --check '" + file.string() + "' >/dev/null 2>&1"), 0);
  }
  ASSERT_TRUE(have("pdftoppm")) << "pdftoppm comes with the packages the build installs";
  {
    for (int page = 1; page <= 6; ++page) EXPECT_TRUE(page_has_ink(file, page, dir.path())) << page;
  }
  // The merged list is the product's; it keeps the first part's title.
  QPDFObjectHandle info = p.pdf->getTrailer().getKey("/Info");
  ASSERT_TRUE(info.isDictionary());
  EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Quentrovia Studio");
  EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Quentrovia Studio");
  EXPECT_FALSE(info.hasKey("/Title"));
  const std::string titled = qv::test::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>", "<< /Title (Fiches de maintenance) /Producer (autre) >>"},
      "/Info 4 0 R");
  auto list = qv::ite::merge_pdfs({titled, a});
  ASSERT_TRUE(list) << list.error().diagnostic();
  const fs::path listed = dir.path() / "list.pdf";
  std::ofstream(listed, std::ios::binary) << *list;
  ASSERT_TRUE(have("pdfinfo")) << "pdfinfo comes with the packages the build installs";
  {
    const std::string text = output_of("pdfinfo '" + listed.string() + "'");
    EXPECT_NE(text.find("Title:           Fiches de maintenance\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Creator:         Quentrovia Studio\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Producer:        Quentrovia Studio\n"), std::string::npos) << text;
  }

  const auto failed = qv::AppError::storage("Impossible de préparer le PDF de maintenance.");
  EXPECT_EQ(qv::ite::merge_pdfs({}).error(), failed);
  EXPECT_EQ(qv::ite::merge_pdfs({a, "not a pdf"}).error(), failed);
}

}  // namespace

}  // namespace unit_ite_maintenance_pdf_render
#undef POINTERHOLDER_TRANSITION
