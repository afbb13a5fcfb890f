// The maintenance workbook: the one-sheet writer over the embedded template, the further reading columns,
// and the project workbook of several zones; checked with independent tools where they are installed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ite/maintenance/workbook.hpp"
#include "platform/zip_package.hpp"
#include "protocol/ite/calculation.hpp"
#include "support/temp_dir.hpp"

namespace unit_ite_maintenance_workbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::ite::Calculation;
using qv::ite::IteInputs;
using qv::ite::IteLogo;

// Base inputs that each test copies and then changes by a key or two. Two values matter to later
// checks: resistanceReception is set with no receptionStabilisation, which strikes a label on the
// sheet, and shunt holds a number, a space and a unit, which the drawing shows as two pieces of
// text.
IteInputs example() {
  return {{"line", "Ligne 1"},          {"post", "Poste A"},         {"zone", "Voie 1"},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},       {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},  {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "12 Ω"},            {"projectNumber", "N-1"}};
}

// The result is dereferenced without a check, so every set of inputs passed here has to be one the
// calculation accepts.
Calculation calc(const IteInputs& in) { return *qv::protocol::ite::compute_ite_calculation(in); }

// Maps each entry name to its bytes. The order of the package is lost and a repeated name keeps
// its last bytes, so checks of order go through names() instead. If the package can't be read the
// expectation fails and the map stays empty, so a later at() throws and ends that test.
std::map<std::string, std::string> parts(const std::string& package) {
  auto entries = qv::platform::read_zip_entries(package);
  EXPECT_TRUE(entries);
  std::map<std::string, std::string> out;
  if (entries) {
    for (auto& e : *entries) out[e.name] = e.bytes;
  }
  return out;
}

// Keeps the entries in the order the package reader gives them, which is what the comparisons with
// the template order and the sorted order rely on.
std::vector<std::string> names(const std::string& package) {
  std::vector<std::string> out;
  const auto entries = qv::platform::read_zip_entries(package);
  EXPECT_TRUE(entries);
  if (entries) {
    for (const auto& e : *entries) out.push_back(e.name);
  }
  return out;
}

std::string sheet_of(const std::string& package) { return parts(package).at("xl/worksheets/sheet1.xml"); }

// A JPEG frame header of the given size and components (enough for the size and colour checks).
std::vector<std::uint8_t> jpeg(std::uint16_t w, std::uint16_t h, std::uint8_t components = 3) {
  // Start marker, then a JFIF segment whose length field 0x0010 counts its own two bytes and the
  // 14 after them.
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  // The length field counts itself (2), the precision (1), height and width (2 each) and the
  // component count (1), then 3 bytes per component: 17 for three components.
  const std::uint16_t len = 8 + 3 * components;
  // Height comes before width, both high byte first: for 300 by 100 the bytes are 0x00 0x64 and
  // then 0x01 0x2C. Swapping them would turn the expected 3:1 logo into 1:3.
  b.insert(b.end(), {0xFF, 0xC0, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len), 8,
                     static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
                     static_cast<std::uint8_t>(w), components});
  for (std::uint8_t c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x11, 0});
  // The end marker follows at once. There is no scan data, so these bytes serve header parsing and
  // not decoding.
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

TEST(MaintenanceWorkbook, OneSheetWithoutAndWithALogo) {
  const IteInputs in = example();
  auto plain = qv::ite::write_maintenance_sheet_xml(in, calc(in), nullptr);
  ASSERT_TRUE(plain) << plain.error().diagnostic();
  const std::vector<std::string> template_order = names(std::string(qv::ite::maintenance_workbook_template()));
  // Comparing the ordered lists shows that without a logo the writer adds, drops and moves no
  // entry of the template.
  EXPECT_EQ(names(*plain), template_order);
  EXPECT_EQ(template_order.size(), 14u);
  auto p = parts(*plain);
  // With no logo the drawing's relationships have to stay exactly those of the template; the logo
  // case below is the one that changes them.
  EXPECT_EQ(p.at("xl/drawings/_rels/drawing4.xml.rels"),
            parts(std::string(qv::ite::maintenance_workbook_template())).at("xl/drawings/_rels/drawing4.xml.rels"));
  const std::string& sheet = p.at("xl/worksheets/sheet1.xml");
  // No placeholder with this prefix may be left once the sheet is filled.
  EXPECT_EQ(sheet.find("@@QV_"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="A8" s="1" t="inlineStr"><is><t xml:space="preserve">Voie 1</t>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<t xml:space="preserve">40 m</t>)"), std::string::npos);  // A10: I9 and its unit
  // The reception resistance without its stabilisation strikes the label.
  EXPECT_NE(sheet.find("<strike/><sz val=\"8\"/><color theme=\"1\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr>"
                       "<t xml:space=\"preserve\">Stabilisée à :</t>"),
            std::string::npos);
  const std::string& drawing = p.at("xl/drawings/drawing4.xml");
  // Compares positions in the XML, since the order of shapes in a drawing is also their stacking
  // order. A name missing on the left gives npos, the largest value, and so fails the comparison.
  EXPECT_TRUE(drawing.find("name=\"Quentrovia CIT reception\"") < drawing.find("name=\"Quentrovia pont 9004\""));
  EXPECT_TRUE(drawing.find("name=\"Quentrovia pont 9004\"") < drawing.find("name=\"Quentrovia pont 12000\""));
  EXPECT_NE(drawing.find(R"(lIns="0" tIns="0" rIns="0" bIns="0" anchor="ctr")"), std::string::npos);
  // The shunt "12 Ω" is written as two runs, the number and then " Ω" with its leading space, the
  // second with its own black Arial properties.
  EXPECT_NE(drawing.find(R"(<a:t>12</a:t>)"), std::string::npos);
  EXPECT_NE(drawing.find(R"(<a:srgbClr val="000000"/></a:solidFill><a:latin typeface="Arial"/></a:rPr><a:t> Ω</a:t>)"),
            std::string::npos);

  const IteLogo logo{jpeg(300, 100), 7, 7};  // the frame's own size counts, not the one given
  auto with_logo = qv::ite::write_maintenance_sheet_xml(in, calc(in), &logo);
  ASSERT_TRUE(with_logo) << with_logo.error().diagnostic();
  auto n = names(*with_logo);
  // The logo is a new entry added at the end. The template's logo.png stays in the package, and
  // only the relationship target moves to the JPEG.
  EXPECT_EQ(n.back(), "xl/media/logo.jpeg");
  auto lp = parts(*with_logo);
  EXPECT_TRUE(lp.contains("xl/media/logo.png"));
  EXPECT_NE(lp.at("xl/drawings/_rels/drawing4.xml.rels").find("\"../media/logo.jpeg\""), std::string::npos);
  // 1219200 by 406400 is 3:1, the shape of the 300 by 100 frame. The 7 by 7 passed with the logo
  // would have given a square.
  EXPECT_NE(lp.at("xl/drawings/drawing4.xml").find(R"(<xdr:ext cx="1219200" cy="406400"/>)"), std::string::npos);
  // Bytes that are not a JPEG are refused.
  const IteLogo png{{0x89, 'P', 'N', 'G'}, 300, 100};
  EXPECT_EQ(qv::ite::write_maintenance_sheet_xml(in, calc(in), &png).error(),
            qv::AppError::validation("Logo invalide : choisissez une image JPEG."));
}

TEST(MaintenanceWorkbook, SheetRulesEdgeCases) {
  // Takes the inputs by value, so a case can go on changing its own copy. A failed write gives an
  // empty map, and the at() that follows then throws instead of searching an empty text.
  auto sheet = [](IteInputs in) {
    auto r = qv::ite::write_maintenance_sheet_xml(in, calc(in), nullptr);
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? parts(*r) : std::map<std::string, std::string>{};
  };
  IteInputs in = example();
  // The title block gives the form as the sheet's screen does.
  {
    const std::string xml = sheet(in).at("xl/worksheets/sheet1.xml");
    EXPECT_NE(xml.find(">Référence du formulaire : Sy 0018 6224</t>"), std::string::npos);
    EXPECT_EQ(xml.find("Référence du formulaire : à compléter"), std::string::npos);
  }
  // The choice is matched with its exact case: "poste" is neither "Poste" nor "Centre", so the
  // label stays one plain text with nothing struck.
  in["posteCentre"] = "poste";
  EXPECT_NE(sheet(in).at("xl/worksheets/sheet1.xml").find("POSTE – CENTRE</t></is></c>"), std::string::npos);
  // Choosing one side strikes the other, so "Centre" puts the strike on POSTE.
  in["posteCentre"] = "Centre";
  const std::string centre = sheet(in).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(centre.find("<r><rPr><strike/><sz val=\"6.5\"/><color rgb=\"FF6B7882\"/><rFont val=\"Arial\"/><family "
                        "val=\"2\"/></rPr><t xml:space=\"preserve\">POSTE</t></r>"),
            std::string::npos);
  in = example();
  // The counterpart of the struck label in the first test: once a stabilisation value is given,
  // H36 goes back to a plain cell with no runs.
  in["receptionStabilisation"] = "5";
  EXPECT_NE(sheet(in).at("xl/worksheets/sheet1.xml").find(
                R"(<c r="H36" s="84" t="inlineStr"><is><t xml:space="preserve">Stabilisée à :</t></is></c>)"),
            std::string::npos);
  in = example();
  // The markup characters are escaped and the control character 0x07, which XML 1.0 doesn't allow
  // even as a reference, is dropped: the closing tag follows directly after the 2.
  in["line"] = "R<5 & >2\x07";
  in["length"] = "";
  const std::string escaped = sheet(in).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(escaped.find("R&lt;5 &amp; &gt;2</t>"), std::string::npos);
  // An empty length leaves the cell empty. The " m" of "40 m" is added only when there is a value
  // to carry it.
  EXPECT_NE(escaped.find(R"(<c r="A10" s="1" t="inlineStr"><is><t xml:space="preserve"></t>)"), std::string::npos);
  in = example();
  in["betFuse"] = "10A";
  in["betSupport"] = "Platine";
  auto fuse = sheet(in);
  const std::string& d = fuse.at("xl/drawings/drawing4.xml");
  EXPECT_TRUE(d.find("name=\"Rectangle 167\"") < d.find("<a:t>10A</a:t></a:r></a:p></xdr:txBody></xdr:sp>",
                                                           d.find("name=\"Rectangle 167\"")));
  EXPECT_NE(fuse.at("xl/worksheets/sheet1.xml").find("<strike/><sz val=\"8\"/><color theme=\"1\"/><rFont "
                                                     "val=\"Arial\"/><family val=\"2\"/></rPr><t "
                                                     "xml:space=\"preserve\">Châssis</t>"),
            std::string::npos);
  in = example();
  in["shunt"] = "12Ω";  // the unit written close to the number
  const std::string close_unit = sheet(in).at("xl/drawings/drawing4.xml");
  EXPECT_NE(close_unit.find(R"(<a:t>12</a:t>)"), std::string::npos);
  EXPECT_NE(close_unit.find(R"(<a:t> Ω</a:t>)"), std::string::npos);
  // With no shunt the paragraph has no run at all: its properties are followed directly by the
  // end-of-paragraph properties.
  in.erase("shunt");
  const std::string empty_shunt = sheet(in).at("xl/drawings/drawing4.xml");
  EXPECT_NE(empty_shunt.find("</a:spcBef></a:pPr><a:endParaRPr"), std::string::npos);
}

// Each struck cell is rewritten whole, with its own style, and the cells around it stay as the template has them.
TEST(MaintenanceWorkbook, StruckCellsKeepTheirStyleAndTheirNeighbours) {
  // Builds one run as the writer is expected to emit it, down to the order of the font elements,
  // so that whole cells can be compared as text. This one has the small grey font of the POSTE –
  // CENTRE cell.
  auto grey = [](const char* text, bool struck) {
    return std::string("<r><rPr>") + (struck ? "<strike/>" : "") +
           "<sz val=\"6.5\"/><color rgb=\"FF6B7882\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr><t "
           "xml:space=\"preserve\">" + text + "</t></r>";
  };
  // The same for the theme-coloured labels, whose size differs by place: 8 for the AB cells and 10
  // for the F cells.
  auto theme = [](const char* text, bool struck, const char* size) {
    return std::string("<r><rPr>") + (struck ? "<strike/>" : "") + "<sz val=\"" + size +
           "\"/><color theme=\"1\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr><t xml:space=\"preserve\">" +
           text + "</t></r>";
  };
  // An unstruck cell holds its text directly, without runs.
  auto plain = [](const char* cell, const char* style, const char* text) {
    return std::string("<c r=\"") + cell + "\" s=\"" + style + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
           text + "</t></is></c>";
  };
  // Each expected text runs on into the opening of the next cell, so a match also proves that the
  // rewritten cell closes properly and that nothing after it was swallowed.
  const std::string poste_centre = plain("P7", "479", "POSTE – CENTRE") + "<c r=\"Z7\"";
  const std::string ab44 = plain("AB44", "46", "Châssis") + "<c r=\"AE44\"";
  const std::string ab45 = plain("AB45", "46", "Platine(1)") + "<c r=\"AE45\"";
  const std::string f55 = plain("F55", "13", "CHASSIS") + "<c r=\"K55\"";
  const std::string f56 = plain("F56", "13", "PLATINE (1)") + "<c r=\"K56\"";
  // One choice set on top of the example, and the pieces of sheet that must all be found
  // afterwards.
  struct Case {
    const char* key;
    const char* value;
    std::vector<std::string> present;
  };
  // Each row names the cell its choice rewrites, then cells of the other choices that have to stay
  // plain. A struck label may cover only part of its cell: the dash between POSTE and CENTRE and
  // the footnote mark (1) are runs of their own and keep an unstruck font. The mark has a leading
  // space in F56 and none in AB45, as in the plain texts.
  const Case cases[] = {
      {"posteCentre", "Poste",
       {"<c r=\"P7\" s=\"479\" t=\"inlineStr\"><is>" + grey("POSTE", false) + grey(" – ", false) +
            grey("CENTRE", true) + "</is></c><c r=\"Z7\"",
        ab44, ab45, f55, f56}},
      {"posteCentre", "Centre",
       {"<c r=\"P7\" s=\"479\" t=\"inlineStr\"><is>" + grey("POSTE", true) + grey(" – ", false) +
            grey("CENTRE", false) + "</is></c><c r=\"Z7\"",
        ab44, ab45, f55, f56}},
      {"betSupport", "Platine",
       {"<c r=\"AB44\" s=\"46\" t=\"inlineStr\"><is>" + theme("Châssis", true, "8") + "</is></c><c r=\"AE44\"", ab45,
        f55, f56, poste_centre}},
      {"betSupport", "Châssis",
       {"<c r=\"AB45\" s=\"46\" t=\"inlineStr\"><is>" + theme("Platine", true, "8") + theme("(1)", false, "8") +
            "</is></c><c r=\"AE45\"",
        ab44, f55, f56}},
      {"rutaSupport", "Platine",
       {"<c r=\"F55\" s=\"13\" t=\"inlineStr\"><is>" + theme("CHASSIS", true, "10") + "</is></c><c r=\"K55\"", ab44,
        ab45, f56}},
      {"rutaSupport", "Châssis",
       {"<c r=\"F56\" s=\"13\" t=\"inlineStr\"><is>" + theme("PLATINE", true, "10") + theme(" (1)", false, "10") +
            "</is></c><c r=\"K56\"",
        ab44, ab45, f55}},
  };
  for (const Case& c : cases) {
    IteInputs in = example();
    in[c.key] = c.value;
    auto r = qv::ite::write_maintenance_sheet_xml(in, calc(in), nullptr);
    ASSERT_TRUE(r) << r.error().diagnostic();
    const std::string sheet = sheet_of(*r);
    for (const std::string& part : c.present) EXPECT_NE(sheet.find(part), std::string::npos) << c.key << " " << c.value << ": " << part;
  }
}

// The drawing's shapes take their texts inside themselves: the fuse box centred, the fuse label on the BET's own
// support, the logo in its frame, the two CIT boxes at their places with their own ids.
TEST(MaintenanceWorkbook, DrawingTextsGoInsideTheirShapes) {
  // A failed write is reported here and gives an empty text, so the searches for expected content
  // fail as well.
  auto drawing_of = [](const IteInputs& in, const IteLogo* logo = nullptr) {
    auto r = qv::ite::write_maintenance_sheet_xml(in, calc(in), logo);
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? parts(*r).at("xl/drawings/drawing4.xml") : std::string();
  };
  // The text of a shape: from its name to the end of its element.
  auto shape = [](const std::string& drawing, const std::string& name) {
    // The closing quote is part of the search, so "Rectangle 16" could not match "Rectangle 164".
    // The cut ends at the first closing tag after the name, which keeps the text of a neighbouring
    // shape from satisfying a check.
    const std::size_t at = drawing.find("name=\"" + name + "\"");
    if (at == std::string::npos) return std::string();
    return drawing.substr(at, drawing.find("</xdr:sp>", at) - at);
  };
  IteInputs in = example();
  const std::string plain = drawing_of(in);
  // The zero insets, the centred anchor and the centred paragraph have to appear in one unbroken
  // piece that leads straight to the run.
  EXPECT_NE(shape(plain, "Rectangle 164")
                .find("wrap=\"square\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"/><a:lstStyle/><a:p>"
                      "<a:pPr algn=\"ctr\"></a:pPr><a:r>"),
            std::string::npos)
      << shape(plain, "Rectangle 164");
  // Runs both supports with the same fuse and swaps the roles of the two rectangles: Platine puts
  // 10A in 167 and not in 166, Châssis the reverse.
  for (const auto& [support, on, off] : {std::tuple{"Platine", "Rectangle 167", "Rectangle 166"},
                                         std::tuple{"Châssis", "Rectangle 166", "Rectangle 167"}}) {
    in = example();
    in["betFuse"] = "10A";
    in["betSupport"] = support;
    const std::string d = drawing_of(in);
    EXPECT_NE(shape(d, on).find("<a:t>10A</a:t>"), std::string::npos) << support;
    EXPECT_EQ(shape(d, off).find("<a:t>10A</a:t>"), std::string::npos) << support;
  }
  const IteLogo logo{jpeg(300, 100), 7, 7};
  // The size has to stand directly before the picture element, which ties it to the logo and not
  // to some other anchor with the same size.
  EXPECT_NE(drawing_of(example(), &logo).find(R"(<xdr:ext cx="1219200" cy="406400"/><xdr:pic>)"), std::string::npos);
  // Columns and rows in an anchor count from 0, so this box starts inside G21 and ends in row 25
  // at the left edge of column J. The offsets are lengths inside those cells.
  const std::string reception =
      "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>6</xdr:col><xdr:colOff>40000</xdr:colOff><xdr:row>20"
      "</xdr:row><xdr:rowOff>20000</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>24</xdr:row><xdr:rowOff>40000</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr>"
      "<xdr:cNvPr id=\"13001\" name=\"Quentrovia CIT reception\"/>";
  // In the same way from AK20 to row 24, at the left edge of AO. The two boxes carry different ids
  // because ids have to be unique within a drawing.
  const std::string emission =
      "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>36</xdr:col><xdr:colOff>30000</xdr:colOff><xdr:row>19"
      "</xdr:row><xdr:rowOff>60000</xdr:rowOff></xdr:from><xdr:to><xdr:col>40</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>23</xdr:row><xdr:rowOff>120000</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr>"
      "<xdr:cNvPr id=\"13002\" name=\"Quentrovia CIT emission\"/>";
  EXPECT_NE(plain.find(reception), std::string::npos);
  EXPECT_NE(plain.find(emission), std::string::npos);
}

TEST(MaintenanceWorkbook, FurtherReadingColumns) {
  const IteInputs in = example();
  const Calculation c = calc(in);
  auto one = qv::ite::build_maintenance_workbook(in, c, {}, nullptr);
  // With no further sets the result has to equal the one-sheet package byte for byte.
  EXPECT_EQ(*one, *qv::ite::write_maintenance_sheet_xml(in, c, nullptr));

  // One further set with nothing in it: four derived fonts and formats, the sheet unchanged.
  auto empty = qv::ite::build_maintenance_workbook(in, c, {IteInputs{}}, nullptr);
  ASSERT_TRUE(empty) << empty.error().diagnostic();
  auto ep = parts(*empty);
  EXPECT_EQ(ep.at("xl/worksheets/sheet1.xml"), sheet_of(*one));
  const std::string& styles = ep.at("xl/styles.xml");
  // The four additions take the fonts to 120 and the cell formats to 488, so the new formats are
  // 484 to 487, the numbers found in the row map below.
  EXPECT_NE(styles.find(R"(<fonts count="120">)"), std::string::npos);
  EXPECT_NE(styles.find(R"(<cellXfs count="488">)"), std::string::npos);
  auto rows = *qv::protocol::ite::load_maintenance_binding_map();
  // Calls the styles step on its own with the parts of the one-sheet package, to see which derived
  // format each row receives.
  auto update = qv::ite::write_maintenance_styles(parts(*one).at("xl/styles.xml"), sheet_of(*one), rows);
  ASSERT_TRUE(update);
  // Numbers are handed out in the order of the binding rows and not by row number: row 100 gets
  // the first one while row 65 gets the last. Rows with the same source format share a derived
  // one, as 116 and 65 do.
  EXPECT_EQ(update->row_format.at(100), 484u);  // from 466, the first met
  EXPECT_EQ(update->row_format.at(110), 485u);  // 462
  EXPECT_EQ(update->row_format.at(113), 486u);  // 463
  EXPECT_EQ(update->row_format.at(116), 487u);  // 464
  EXPECT_EQ(update->row_format.at(65), 487u);
  EXPECT_NE(styles.find(R"(<color rgb="FF2E75B6" /><name val="Arial"/><family val="2"/></font></fonts>)"), std::string::npos);

  // Twenty further sets fill M to AF; a twenty-first is refused.
  std::vector<IteInputs> sets(20, IteInputs{{"checkShunt", "X"}, {"checkBurntJoint", "x"}, {"notes", "a<b"},
                                            {"entryDate", "2026-03-07"}});
  auto full = qv::ite::build_maintenance_workbook(in, c, sets, nullptr);
  ASSERT_TRUE(full) << full.error().diagnostic();
  const std::string sheet = sheet_of(*full);
  EXPECT_NE(sheet.find(R"(<c r="M82" s="484" t="inlineStr"><is><t xml:space="preserve">X</t></is></c>)"),
            std::string::npos)
      << sheet.substr(sheet.find("<c r=\"M82\""), 120);
  // The last further column, and the date turned from 2026-03-07 into day/month/year.
  EXPECT_NE(sheet.find(R"(<c r="AF116" s="487" t="inlineStr"><is><t xml:space="preserve">07/03/2026</t>)"),
            std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="N69" s="487" t="inlineStr"><is><t xml:space="preserve">a&lt;b</t>)"),
            std::string::npos);
  // The cell keeps its own format 236 as well: one with nothing to write is not given a derived
  // format.
  EXPECT_NE(sheet.find(R"(<c r="M74" s="236"/>)"), std::string::npos);  // a lower-case x writes nothing
  // Together with the main reading this makes 22, one more than the 21 columns the message names.
  sets.push_back({});
  EXPECT_EQ(qv::ite::build_maintenance_workbook(in, c, sets, nullptr).error().message(),
            "La fiche ITE compte 21 colonnes de relevés : exportez au plus 21 relevés.");
}

// The derived formats over styles the template does not show: a font without a colour, an empty font, a format
// without a font (font 0), a cell without a format (format 0), and the references past the lists refused.
TEST(MaintenanceWorkbook, DerivedFormatsOverEveryShapeOfStyle) {
  // Three fonts (0 to 2) and four formats (0 to 3), so the first derived ones must be font 3 and
  // format 4.
  const std::string styles =
      R"(<styleSheet><fonts count="3"><font><sz val="10"/></font><font><b/><color rgb="FF000000"/></font><font/>)"
      R"(</fonts><cellXfs count="4"><xf numFmtId="0" fontId="0"/><xf numFmtId="1"/>)"
      R"(<xf numFmtId="0" fontId="1" applyFont="1"/><xf numFmtId="2" fontId="2"/></cellXfs></styleSheet>)";
  const std::string sheet =
      R"(<c r="L1" s="0"/><c r="L2"/><c r="L3" s="1"/><c r="L4" s="2"/><c r="L5" s="3"/><c r="L6" s="0"/>)";
  std::vector<qv::protocol::ite::ReadingRow> rows;
  for (std::uint32_t r = 1; r <= 7; ++r) rows.push_back({r, "input" + std::to_string(r)});  // L7 is not in the sheet
  auto update = qv::ite::write_maintenance_styles(styles, sheet, rows);
  ASSERT_TRUE(update) << update.error().diagnostic();
  const std::string blue = R"(<color rgb="FF2E75B6" />)";
  // L1 uses format 0 and gives font 3 and format 4. L3 has no font, so font 0 is copied again as
  // font 4, and format 5 gains both fontId and applyFont. L4 has the black of font 1 replaced in
  // font 5, and L5 opens the empty font to hold the colour in font 6. The counts go from 3 to 7
  // and from 4 to 8.
  EXPECT_EQ(update->styles,
            R"(<styleSheet><fonts count="7"><font><sz val="10"/></font><font><b/><color rgb="FF000000"/></font><font/>)"
            R"(<font><sz val="10"/>)" + blue + R"(</font><font><sz val="10"/>)" + blue + R"(</font><font><b/>)" + blue +
                R"(</font><font>)" + blue + R"(</font></fonts><cellXfs count="8"><xf numFmtId="0" fontId="0"/>)"
                R"(<xf numFmtId="1"/><xf numFmtId="0" fontId="1" applyFont="1"/><xf numFmtId="2" fontId="2"/>)"
                R"(<xf numFmtId="0" fontId="3"/><xf fontId="4" applyFont="1" numFmtId="1"/>)"
                R"(<xf numFmtId="0" fontId="5" applyFont="1"/><xf numFmtId="2" fontId="6"/></cellXfs></styleSheet>)");
  // L2 has no format and counts as 0, so it shares 4 with L1 and L6. Row 7 has no cell in the
  // sheet and gets no entry, without an error.
  EXPECT_EQ(update->row_format, (std::map<std::uint32_t, std::uint64_t>{{1, 4}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 4}}));
  // A format or a font one past its list.
  EXPECT_FALSE(qv::ite::write_maintenance_styles(styles, R"(<c r="L1" s="4"/>)", rows));
  // Format 3 is the last valid one. Only L1 is present here, so this also shows that rows without
  // a cell are skipped.
  EXPECT_TRUE(qv::ite::write_maintenance_styles(styles, R"(<c r="L1" s="3"/>)", rows));
  const std::string far_font = R"(<styleSheet><fonts count="1"><font/></fonts><cellXfs count="1"><xf fontId="1"/>)"
                               R"(</cellXfs></styleSheet>)";
  EXPECT_FALSE(qv::ite::write_maintenance_styles(far_font, R"(<c r="L1" s="0"/>)", rows));
  // A list without its count leaves the counts of the others as they are.
  const std::string uncounted = R"(<styleSheet><fonts><font/></fonts><cellStyleXfs count="1"><xf/></cellStyleXfs>)"
                                R"(<cellXfs count="1"><xf fontId="0"/></cellXfs></styleSheet>)";
  auto counted = qv::ite::write_maintenance_styles(uncounted, R"(<c r="L1" s="0"/>)", rows);
  ASSERT_TRUE(counted) << counted.error().diagnostic();
  // The fonts list gains its font but no count attribute, the count of cellStyleXfs stays 1, and
  // only cellXfs goes from 1 to 2.
  EXPECT_EQ(counted->styles, R"(<styleSheet><fonts><font/><font>)" + blue +
                                 R"(</font></fonts><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="2">)"
                                 R"(<xf fontId="0"/><xf fontId="1"/></cellXfs></styleSheet>)");
}

TEST(MaintenanceWorkbook, NumberAttributesOfATag) {
  // A number is digits with at most one plus sign before them, inside closed quotes. The name must
  // match whole, so xs is not read as s, and a real 0 stays distinct from no value.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {R"(<c r="L1" s="12">)", 12},  {R"(<c r="L1" s="+12">)", 12},   {R"(<c r="L1" s="++1">)", std::nullopt},
      {R"(<c r="L1" s="">)", std::nullopt}, {R"(<c r="L1" s="+">)", std::nullopt}, {R"(<c r="L1" s="1x">)", std::nullopt},
      {R"(<c r="L1" s="-1">)", std::nullopt}, {R"(<c r="L1" s="12)", std::nullopt}, {R"(<c r="L1">)", std::nullopt},
      {R"(<c r="L1" xs="3">)", std::nullopt}, {R"(<c r="L1" s="0">)", 0},
  };
  for (const auto& [tag, value] : cases) EXPECT_EQ(qv::ite::tag_number_attribute(tag, "s"), value) << tag;
}

// A further reading's cell is rewritten whole, empty or not, keeping its format unless one is given.
TEST(MaintenanceWorkbook, ACellIsRewrittenWhole) {
  // The tail shared by every rewritten cell: the text becomes an escaped inline string whatever
  // the cell held before.
  const std::string kept = R"( t="inlineStr"><is><t xml:space="preserve">a&lt;b</t></is></c>)";
  struct Case {
    const char* sheet;
    std::optional<std::uint64_t> format;
    std::optional<std::string> result;
  };
  // With no format given the attribute stays as written, even when it is empty or absent; a given
  // 9 replaces the whole 17. The last three rows are refused: a cell that never closes, a cell
  // that isn't there and a tag cut short.
  const Case cases[] = {
      {R"(<c r="M1" s="7"/><c r="N1"/>)", std::nullopt, R"(<c r="M1" s="7")" + kept + R"(<c r="N1"/>)"},
      {R"(<c r="M1" s="17"/><c r="N1"/>)", 9, R"(<c r="M1" s="9")" + kept + R"(<c r="N1"/>)"},
      {R"(<c r="M1" s="17"><v>3</v></c><c r="N1"/>)", std::nullopt, R"(<c r="M1" s="17")" + kept + R"(<c r="N1"/>)"},
      {R"(<c r="M1"><v>3</v></c><c r="N1"/>)", std::nullopt, R"(<c r="M1")" + kept + R"(<c r="N1"/>)"},
      {R"(<c r="M1" s="">x</c>)", std::nullopt, R"(<c r="M1" s="")" + kept},
      {R"(<c r="M1" s="5"><v>3</v>)", std::nullopt, std::nullopt},
      {R"(<c r="N1"/>)", std::nullopt, std::nullopt},
      {R"(<c r="M1")", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string sheet = c.sheet;
    // The sheet is edited in place, so each case works on its own copy. After a refusal only the
    // status is checked.
    const auto status = qv::ite::set_sheet_cell(sheet, "M1", "a<b", c.format);
    if (c.result) {
      EXPECT_TRUE(status) << c.sheet;
      EXPECT_EQ(sheet, *c.result) << c.sheet;
    } else {
      EXPECT_FALSE(status) << c.sheet;
    }
  }
}

TEST(ProjectWorkbook, ZonesBecomeSheets) {
  EXPECT_EQ(qv::ite::build_ite_project_workbook({}).error(),
            qv::AppError::validation("Aucune zone à exporter dans ce chantier."));
  IteInputs a = example();
  IteInputs b = example();
  b["zone"] = "Voie 2";
  // One zone gives exactly the one-sheet package, so the numbered sheet names appear only from two
  // zones on.
  auto single = qv::ite::build_ite_project_workbook({{a, calc(a)}});
  EXPECT_EQ(*single, *qv::ite::write_maintenance_sheet_xml(a, calc(a), nullptr));
  auto two = qv::ite::build_ite_project_workbook({{a, calc(a)}, {b, calc(b)}});
  ASSERT_TRUE(two) << two.error().diagnostic();
  auto n = names(*two);
  // The entries are sorted here instead of following the template. In byte order "[" comes before
  // "_", and both come before lower-case letters, hence the two names expected first.
  EXPECT_TRUE(std::is_sorted(n.begin(), n.end()));
  EXPECT_EQ(n.front(), "[Content_Types].xml");
  EXPECT_EQ(n[1], "_rels/.rels");
  auto p = parts(*two);
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml",
                           "xl/drawings/drawing2.xml", "xl/styles.xml"}) {
    EXPECT_TRUE(p.contains(part)) << part;
  }
  const std::string& wb = p.at("xl/workbook.xml");
  // Each name starts with a three-digit position, which keeps names distinct even when two zones
  // are called the same.
  EXPECT_NE(wb.find(R"(<sheet name="001 - Voie 1" sheetId="1" r:id="rId1"/><sheet name="002 - Voie 2" sheetId="2" )"
                    R"(r:id="rId2"/>)"),
            std::string::npos);
  // localSheetId counts from 0, so 1 is the second sheet, while its sheetId is 2. The name holds
  // spaces and has to be quoted before each of the two ranges.
  EXPECT_NE(wb.find(R"(<definedName name="_xlnm.Print_Area" localSheetId="1">'002 - Voie 2'!$A$3:$AO$63,'002 - )"
                    R"(Voie 2'!$A$65:$AO$119</definedName>)"),
            std::string::npos);
  // Each sheet has to point to its own drawing; otherwise both zones would show the same one.
  EXPECT_NE(p.at("xl/worksheets/_rels/sheet2.xml.rels").find("../drawings/drawing2.xml"), std::string::npos);

  // Needs at least two zones, as a single one takes the one-sheet path. The calls below check the
  // name of the first zone, and the second is there to reach that number.
  auto names_of = [&](std::vector<IteInputs> zones) {
    std::vector<std::pair<IteInputs, Calculation>> z;
    for (auto& in : zones) z.emplace_back(in, calc(in));
    return parts(*qv::ite::build_ite_project_workbook(z)).at("xl/workbook.xml");
  };
  IteInputs none = example();
  none.erase("zone");
  IteInputs odd = example();
  // The slash, colon and question mark are not allowed in sheet names and are dropped, leaving
  // "ABC".
  odd["zone"] = "A/B:C?";
  IteInputs rd = example();
  rd["zone"] = "R&D";
  IteInputs long_zone = example();
  // The 30 letters are cut to 23. With the 6 characters of "001 - " the name is 29 long, within
  // the 31 that Excel accepts.
  long_zone["zone"] = std::string(30, 'z');
  EXPECT_NE(names_of({none, odd}).find(R"(name="001 - Zone")"), std::string::npos);
  EXPECT_NE(names_of({odd, rd}).find(R"(name="001 - ABC")"), std::string::npos);
  EXPECT_NE(names_of({rd, odd}).find(R"(name="001 - R&amp;D")"), std::string::npos);
  EXPECT_NE(names_of({long_zone, odd}).find("name=\"001 - " + std::string(23, 'z') + "\""), std::string::npos);
}

// The two-zone workbook through the tools a user's office suite and scripts would use.
TEST(ProjectWorkbook, IndependentToolsReadIt) {
  IteInputs a = example();
  IteInputs b = example();
  b["zone"] = "Voie 2";
  auto two = qv::ite::build_ite_project_workbook({{a, calc(a)}, {b, calc(b)}});
  ASSERT_TRUE(two);
  qv::test::TempDir dir("ite-workbook");
  const fs::path file = dir.path() / "zones.xlsx";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a tool opens it. Binary mode keeps the bytes unchanged.
  std::ofstream(file, std::ios::binary) << *two;
  // Goes through the shell, which the pipes and redirections below need. Zero means success.
  auto run = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  // A tool that isn't installed fails the test here and stops it; it isn't skipped.
  ASSERT_EQ(run("command -v zipinfo >/dev/null"), 0) << "comes with the packages the build installs";
  {
    // Counts the entries dated 1 January 1980 at midnight and wants exactly as many as the package
    // has. The x option compares the whole line, so 2 can't match 12. A fixed date keeps the
    // output independent of the clock.
    EXPECT_EQ(run("zipinfo '" + file.string() + "' | grep -c '80-Jan-01 00:00' | grep -qx " +
                  std::to_string(names(*two).size())),
              0);
  }
  ASSERT_EQ(run("command -v xmllint >/dev/null && command -v unzip >/dev/null"), 0) << "comes with the packages the build installs";
  {
    const fs::path out = dir.path() / "parts";
    ASSERT_EQ(run("unzip -q -d '" + out.string() + "' '" + file.string() + "'"), 0);
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      const auto ext = e.path().extension();
      // Media files are passed over; only the XML parts and the relationships are checked for
      // being well formed.
      if (ext == ".xml" || ext == ".rels") {
        EXPECT_EQ(run("xmllint --noout '" + e.path().string() + "'"), 0) << e.path();
      }
    }
  }
  ASSERT_EQ(run("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null"), 0) << "comes with the packages the build installs";
  {
    // A failed assert ends Python with a non-zero status. The value of A8 on the second sheet
    // shows that it holds its own zone and not a copy of the first.
    EXPECT_EQ(run("/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); "
                  "assert wb.sheetnames==['001 - Voie 1','002 - Voie 2'], wb.sheetnames; "
                  "assert wb['002 - Voie 2']['A8'].value=='Voie 2'\" '" + file.string() + "'"),
              0);
  }
  ASSERT_EQ(run("command -v soffice >/dev/null"), 0) << "comes with the packages the build installs";
  {
    const fs::path profile = dir.path() / "lo-profile";
    // The home and the profile lie in the temporary directory, so the run neither touches nor
    // waits for a user's own office session. The timeout turns a hang into a failure after 120
    // seconds.
    EXPECT_EQ(run("HOME='" + dir.path().string() + "' timeout 120 soffice -env:UserInstallation=file://" +
                  profile.string() + " --headless --convert-to csv --outdir '" + dir.path().string() + "' '" +
                  file.string() + "' >/dev/null 2>&1"),
              0);
    // The exit status alone doesn't prove that a file was written. If none was, the text is empty
    // and the search fails. CSV holds a single sheet, by default the first, so only "Voie 1" is
    // looked for.
    std::ifstream csv(dir.path() / "zones.csv");
    std::string text((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Voie 1"), std::string::npos);
  }
}

}  // namespace

}  // namespace unit_ite_maintenance_workbook
