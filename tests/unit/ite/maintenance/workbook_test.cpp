// The maintenance workbook: the one-sheet writer over the embedded template, the further reading columns,
// and the project workbook of several zones; checked with independent tools where they are installed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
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

IteInputs example() {
  return {{"line", "Ligne 1"},          {"post", "Poste A"},         {"zone", "Voie 1"},
          {"electrification", "1,5KV"}, {"mounting", "Ligne"},       {"technology", "Birail"},
          {"frequency", "F2"},          {"termination", "CIT 1400CT1"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"length", "40"},             {"resistanceEmission", "3"},  {"resistanceReception", "10"},
          {"measured_uvePlus", "60"},   {"shunt", "12 Ω"},            {"projectNumber", "N-1"}};
}

Calculation calc(const IteInputs& in) { return *qv::protocol::ite::compute_ite_calculation(in); }

std::map<std::string, std::string> parts(const std::string& package) {
  auto entries = qv::platform::read_zip_entries(package);
  EXPECT_TRUE(entries);
  std::map<std::string, std::string> out;
  if (entries) {
    for (auto& e : *entries) out[e.name] = e.bytes;
  }
  return out;
}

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
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const std::uint16_t len = 8 + 3 * components;
  b.insert(b.end(), {0xFF, 0xC0, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len), 8,
                     static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
                     static_cast<std::uint8_t>(w), components});
  for (std::uint8_t c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

TEST(MaintenanceWorkbook, OneSheetWithoutAndWithALogo) {
  const IteInputs in = example();
  auto plain = qv::ite::write_maintenance_sheet_xml(in, calc(in), nullptr);
  ASSERT_TRUE(plain) << plain.error().diagnostic();
  const std::vector<std::string> template_order = names(std::string(qv::ite::maintenance_workbook_template()));
  EXPECT_EQ(names(*plain), template_order);
  EXPECT_EQ(template_order.size(), 14u);
  auto p = parts(*plain);
  EXPECT_EQ(p.at("xl/drawings/_rels/drawing4.xml.rels"),
            parts(std::string(qv::ite::maintenance_workbook_template())).at("xl/drawings/_rels/drawing4.xml.rels"));
  const std::string& sheet = p.at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("@@QV_"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="A8" s="1" t="inlineStr"><is><t xml:space="preserve">Voie 1</t>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<t xml:space="preserve">40 m</t>)"), std::string::npos);  // A10: I9 and its unit
  // The reception resistance without its stabilisation strikes the label.
  EXPECT_NE(sheet.find("<strike/><sz val=\"8\"/><color theme=\"1\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr>"
                       "<t xml:space=\"preserve\">Stabilisée à :</t>"),
            std::string::npos);
  const std::string& drawing = p.at("xl/drawings/drawing4.xml");
  EXPECT_TRUE(drawing.find("name=\"Quentrovia CIT reception\"") < drawing.find("name=\"Quentrovia pont 9004\""));
  EXPECT_TRUE(drawing.find("name=\"Quentrovia pont 9004\"") < drawing.find("name=\"Quentrovia pont 12000\""));
  EXPECT_NE(drawing.find(R"(lIns="0" tIns="0" rIns="0" bIns="0" anchor="ctr")"), std::string::npos);
  EXPECT_NE(drawing.find(R"(<a:t>12</a:t>)"), std::string::npos);
  EXPECT_NE(drawing.find(R"(<a:srgbClr val="000000"/></a:solidFill><a:latin typeface="Arial"/></a:rPr><a:t> Ω</a:t>)"),
            std::string::npos);

  const IteLogo logo{jpeg(300, 100), 7, 7};  // the frame's own size counts, not the one given
  auto with_logo = qv::ite::write_maintenance_sheet_xml(in, calc(in), &logo);
  ASSERT_TRUE(with_logo) << with_logo.error().diagnostic();
  auto n = names(*with_logo);
  EXPECT_EQ(n.back(), "xl/media/logo.jpeg");
  auto lp = parts(*with_logo);
  EXPECT_TRUE(lp.contains("xl/media/logo.png"));
  EXPECT_NE(lp.at("xl/drawings/_rels/drawing4.xml.rels").find("../media/logo.jpeg"), std::string::npos);
  EXPECT_NE(lp.at("xl/drawings/drawing4.xml").find(R"(<xdr:ext cx="1219200" cy="406400"/>)"), std::string::npos);
  // Bytes that are not a JPEG are refused.
  const IteLogo png{{0x89, 'P', 'N', 'G'}, 300, 100};
  EXPECT_EQ(qv::ite::write_maintenance_sheet_xml(in, calc(in), &png).error(),
            qv::AppError::validation("Logo invalide : choisissez une image JPEG."));
}

TEST(MaintenanceWorkbook, SheetRulesEdgeCases) {
  auto sheet = [](IteInputs in) {
    auto r = qv::ite::write_maintenance_sheet_xml(in, calc(in), nullptr);
    EXPECT_TRUE(r) << r.error().diagnostic();
    return r ? parts(*r) : std::map<std::string, std::string>{};
  };
  IteInputs in = example();
  in["posteCentre"] = "poste";
  EXPECT_NE(sheet(in).at("xl/worksheets/sheet1.xml").find("POSTE – CENTRE</t></is></c>"), std::string::npos);
  in["posteCentre"] = "Centre";
  const std::string centre = sheet(in).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(centre.find("<r><rPr><strike/><sz val=\"6.5\"/><color rgb=\"FF6B7882\"/><rFont val=\"Arial\"/><family "
                        "val=\"2\"/></rPr><t xml:space=\"preserve\">POSTE</t></r>"),
            std::string::npos);
  in = example();
  in["receptionStabilisation"] = "5";
  EXPECT_NE(sheet(in).at("xl/worksheets/sheet1.xml").find(
                R"(<c r="H36" s="84" t="inlineStr"><is><t xml:space="preserve">Stabilisée à :</t></is></c>)"),
            std::string::npos);
  in = example();
  in["line"] = "R<5 & >2\x07";
  in["length"] = "";
  const std::string escaped = sheet(in).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(escaped.find("R&lt;5 &amp; &gt;2</t>"), std::string::npos);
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
  in.erase("shunt");
  const std::string empty_shunt = sheet(in).at("xl/drawings/drawing4.xml");
  EXPECT_NE(empty_shunt.find("</a:spcBef></a:pPr><a:endParaRPr"), std::string::npos);
}

TEST(MaintenanceWorkbook, FurtherReadingColumns) {
  const IteInputs in = example();
  const Calculation c = calc(in);
  auto one = qv::ite::build_maintenance_workbook(in, c, {}, nullptr);
  EXPECT_EQ(*one, *qv::ite::write_maintenance_sheet_xml(in, c, nullptr));

  // One further set with nothing in it: four derived fonts and formats, the sheet unchanged.
  auto empty = qv::ite::build_maintenance_workbook(in, c, {IteInputs{}}, nullptr);
  ASSERT_TRUE(empty) << empty.error().diagnostic();
  auto ep = parts(*empty);
  EXPECT_EQ(ep.at("xl/worksheets/sheet1.xml"), sheet_of(*one));
  const std::string& styles = ep.at("xl/styles.xml");
  EXPECT_NE(styles.find(R"(<fonts count="120">)"), std::string::npos);
  EXPECT_NE(styles.find(R"(<cellXfs count="488">)"), std::string::npos);
  auto rows = *qv::protocol::ite::load_maintenance_binding_map();
  auto update = qv::ite::write_maintenance_styles(parts(*one).at("xl/styles.xml"), sheet_of(*one), rows);
  ASSERT_TRUE(update);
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
  EXPECT_NE(sheet.find(R"(<c r="AF116" s="487" t="inlineStr"><is><t xml:space="preserve">07/03/2026</t>)"),
            std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="N69" s="487" t="inlineStr"><is><t xml:space="preserve">a&lt;b</t>)"),
            std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="M74" s="236"/>)"), std::string::npos);  // a lower-case x writes nothing
  sets.push_back({});
  EXPECT_EQ(qv::ite::build_maintenance_workbook(in, c, sets, nullptr).error().message(),
            "La fiche ITE compte 21 colonnes de relevés : exportez au plus 21 relevés.");
}

TEST(ProjectWorkbook, ZonesBecomeSheets) {
  EXPECT_EQ(qv::ite::build_ite_project_workbook({}).error(),
            qv::AppError::validation("Aucune zone à exporter dans ce chantier."));
  IteInputs a = example();
  IteInputs b = example();
  b["zone"] = "Voie 2";
  auto single = qv::ite::build_ite_project_workbook({{a, calc(a)}});
  EXPECT_EQ(*single, *qv::ite::write_maintenance_sheet_xml(a, calc(a), nullptr));
  auto two = qv::ite::build_ite_project_workbook({{a, calc(a)}, {b, calc(b)}});
  ASSERT_TRUE(two) << two.error().diagnostic();
  auto n = names(*two);
  EXPECT_TRUE(std::is_sorted(n.begin(), n.end()));
  EXPECT_EQ(n.front(), "[Content_Types].xml");
  EXPECT_EQ(n[1], "_rels/.rels");
  auto p = parts(*two);
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml",
                           "xl/drawings/drawing2.xml", "xl/styles.xml"}) {
    EXPECT_TRUE(p.contains(part)) << part;
  }
  const std::string& wb = p.at("xl/workbook.xml");
  EXPECT_NE(wb.find(R"(<sheet name="001 - Voie 1" sheetId="1" r:id="rId1"/><sheet name="002 - Voie 2" sheetId="2" )"
                    R"(r:id="rId2"/>)"),
            std::string::npos);
  EXPECT_NE(wb.find(R"(<definedName name="_xlnm.Print_Area" localSheetId="1">'002 - Voie 2'!$A$3:$AO$63,'002 - )"
                    R"(Voie 2'!$A$65:$AO$119</definedName>)"),
            std::string::npos);
  EXPECT_NE(p.at("xl/worksheets/_rels/sheet2.xml.rels").find("../drawings/drawing2.xml"), std::string::npos);

  auto names_of = [&](std::vector<IteInputs> zones) {
    std::vector<std::pair<IteInputs, Calculation>> z;
    for (auto& in : zones) z.emplace_back(in, calc(in));
    return parts(*qv::ite::build_ite_project_workbook(z)).at("xl/workbook.xml");
  };
  IteInputs none = example();
  none.erase("zone");
  IteInputs odd = example();
  odd["zone"] = "A/B:C?";
  IteInputs rd = example();
  rd["zone"] = "R&D";
  IteInputs long_zone = example();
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
  std::ofstream(file, std::ios::binary) << *two;
  auto run = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  ASSERT_EQ(run("command -v zipinfo >/dev/null"), 0) << "comes with the packages the build installs";
  {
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
      if (ext == ".xml" || ext == ".rels") {
        EXPECT_EQ(run("xmllint --noout '" + e.path().string() + "'"), 0) << e.path();
      }
    }
  }
  ASSERT_EQ(run("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null"), 0) << "comes with the packages the build installs";
  {
    EXPECT_EQ(run("/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); "
                  "assert wb.sheetnames==['001 - Voie 1','002 - Voie 2'], wb.sheetnames; "
                  "assert wb['002 - Voie 2']['A8'].value=='Voie 2'\" '" + file.string() + "'"),
              0);
  }
  ASSERT_EQ(run("command -v soffice >/dev/null"), 0) << "comes with the packages the build installs";
  {
    const fs::path profile = dir.path() / "lo-profile";
    EXPECT_EQ(run("HOME='" + dir.path().string() + "' timeout 120 soffice -env:UserInstallation=file://" +
                  profile.string() + " --headless --convert-to csv --outdir '" + dir.path().string() + "' '" +
                  file.string() + "' >/dev/null 2>&1"),
              0);
    std::ifstream csv(dir.path() / "zones.csv");
    std::string text((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Voie 1"), std::string::npos);
  }
}

}  // namespace

}  // namespace unit_ite_maintenance_workbook
