/*
 * Builds maintenance workbooks by editing the XML text of an embedded template.
 * write_maintenance_sheet_xml unpacks it, lets sheet_rules and drawing_rules rewrite the sheet and
 * the drawing, and packs the result. build_maintenance_workbook reopens such a package to add
 * further readings in their own columns with derived blue styles, and build_ite_project_workbook
 * merges one package per zone under numbered part names. The edits look for exact texts, so a
 * change to the template has to be matched here; a text not found is an error in some steps and
 * leaves the part unchanged in others.
 */
#include "ite/maintenance/workbook.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include "domain/text.hpp"
#include "ite/embedded_files.hpp"
#include "platform/zip_package.hpp"
#include "protocol/ite/descriptor.hpp"

namespace qv::ite {
namespace {

using protocol::ite::maintenance_excel_error;
using protocol::ite::maintenance_xml_escape;
using protocol::ite::Support;
using platform::ZipEntry;

// Part names inside the template's package. The drawing carries number 4 there; a workbook of
// several zones renumbers the sheet and the drawing for each zone.
constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
constexpr std::string_view kDrawingPart = "xl/drawings/drawing4.xml";
constexpr std::string_view kDrawingRelsPart = "xl/drawings/_rels/drawing4.xml.rels";
constexpr std::string_view kStylesPart = "xl/styles.xml";
// Replaces or supplies the font colour of the further readings. It is the same 2E75B6 that the
// drawing's fuse and shunt values use, here with the alpha byte FF in front.
constexpr std::string_view kBlueColour = "<color rgb=\"FF2E75B6\" />";

// The closing quote belongs to the searched text: without it, a search for A1 could stop at A10.
std::string cell_start(std::string_view reference) { return "<c r=\"" + std::string(reference) + "\""; }

// An input that was not given reads the same as one left blank.
std::string input_or_empty(const IteInputs& inputs, const char* key) {
  auto it = inputs.find(key);
  return it == inputs.end() ? std::string() : it->second;
}

// The style of a cell element: the text after ` s="` up to the next quote, or "0".
std::string cell_style(std::string_view cell) {
  // The leading space keeps the search from matching a longer attribute name that ends in s. Style
  // 0 is the format a cell has when it names none.
  const std::size_t at = cell.find(" s=\"");
  if (at == std::string_view::npos) return "0";
  const std::size_t start = at + 4;
  const std::size_t end = cell.find('"', start);
  if (end == std::string_view::npos) return "0";
  return std::string(cell.substr(start, end - start));
}

// [start, end) of the cell element of `reference` up to and including its "</c>".
Result<std::pair<std::size_t, std::size_t>> cell_range(std::string_view sheet, std::string_view reference) {
  // The cell must have a closing tag of its own; set_sheet_cell is the one that also handles the
  // self-closed form. The offsets hold only until the sheet is next changed.
  const std::size_t start = sheet.find(cell_start(reference));
  if (start == std::string_view::npos) return fail(maintenance_excel_error());
  const std::size_t end = sheet.find("</c>", start);
  if (end == std::string_view::npos) return fail(maintenance_excel_error());
  return std::pair<std::size_t, std::size_t>{start, end + 4};
}

// One formatted piece of a cell's rich text. The size is in points and colour is a complete XML
// element, inserted as it stands; the text alone is escaped. xml:space keeps the outer spaces of
// pieces such as " – " and " (1)".
std::string run(std::string_view text, bool strike, std::string_view size, std::string_view colour) {
  std::string r = "<r><rPr>";
  if (strike) r += "<strike/>";
  r += "<sz val=\"" + std::string(size) + "\"/>" + std::string(colour) +
       "<rFont val=\"Arial\"/><family val=\"2\"/></rPr><t xml:space=\"preserve\">" + maintenance_xml_escape(text) +
       "</t></r>";
  return r;
}

// Replaces each @@QV_key@@ marker with the escaped value of its key. In "x@@QV_O14@@y", open is 1,
// key_start 6, close 9, and the scan goes on at 11. The result grows in a second string, so
// inserted values are not scanned for markers, and the sheet is unchanged on failure.
Status replace_placeholders(std::string& sheet, const std::map<std::string, std::string>& values) {
  std::string out;
  out.reserve(sheet.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = sheet.find("@@QV_", at);
    if (open == std::string::npos) {
      out.append(sheet, at, std::string::npos);
      break;
    }
    out.append(sheet, at, open - at);
    const std::size_t key_start = open + 5;
    const std::size_t close = sheet.find("@@", key_start);
    if (close == std::string::npos) return fail(maintenance_excel_error());
    auto it = values.find(sheet.substr(key_start, close - key_start));
    // A marker without a value is an error, so that no raw marker ends up in the finished
    // workbook.
    if (it == values.end()) return fail(maintenance_excel_error());
    out += maintenance_xml_escape(it->second);
    at = close + 2;
  }
  sheet = std::move(out);
  return {};
}

// Appends the unit to the value in A10, "120" becoming "120 m". It must run after
// replace_placeholders, for it measures the text that stands there.
void add_length_unit(std::string& sheet) {
  const std::size_t start = sheet.find(cell_start("A10"));
  if (start == std::string::npos) return;
  std::size_t end = sheet.find("</c>", start);
  // With end equal to start, the test on t below fails and the sheet stays as it is.
  if (end == std::string::npos) end = start;
  constexpr std::string_view kT = "<t xml:space=\"preserve\">";
  const std::size_t t = sheet.find(kT, start);
  // Once its placeholder is replaced, the template's A10 always holds its text element before its end: the
  // checks only guard another template (and t, end never meet: they mark different texts).
  if (t == std::string::npos || t >= end) return;
  const std::size_t text_start = t + kT.size();
  const std::size_t text_end = sheet.find("</t>", text_start);
  // An empty value gets no unit, so the cell does not show a lone "m".
  if (text_end == std::string::npos || text_end == text_start) return;
  sheet.insert(text_end, " m");
}

// Strikes out the word that was not chosen: "Poste" leaves POSTE plain and strikes CENTRE. With
// any other choice the cell stays as the template has it.
Status strike_poste_centre(std::string& sheet, const IteInputs& inputs) {
  const std::string choice = input_or_empty(inputs, "posteCentre");
  if (choice != "Poste" && choice != "Centre") return {};
  auto [start, end] = TRY(cell_range(sheet, "P7"));
  // The style is read before the cell is replaced and written back into the new one, which keeps
  // its borders, fill and alignment.
  const std::string style = cell_style(std::string_view(sheet).substr(start, end - start));
  constexpr std::string_view kGrey = "<color rgb=\"FF6B7882\"/>";
  const std::string cell = "<c r=\"P7\" s=\"" + style + "\" t=\"inlineStr\"><is>" +
                           run("POSTE", choice == "Centre", "6.5", kGrey) + run(" – ", false, "6.5", kGrey) +
                           run("CENTRE", choice == "Poste", "6.5", kGrey) + "</is></c>";
  sheet.replace(start, end - start, cell);
  return {};
}

// Rebuilds H36 as rich text, because a strike on the text itself needs a run with its own
// properties. The match covers the whole cell, style 84 included; a cell that differs in any
// character is left alone.
void strike_stabilisation(std::string& sheet, const IteInputs& inputs) {
  if (!protocol::ite::needs_stabilisation_strike(inputs)) return;
  constexpr std::string_view kExact =
      "<c r=\"H36\" s=\"84\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Stabilisée à :</t></is></c>";
  const std::size_t at = sheet.find(kExact);
  if (at == std::string::npos) return;
  const std::string struck =
      "<c r=\"H36\" s=\"84\" t=\"inlineStr\"><is><r><rPr><b/><strike/><sz val=\"8\"/><color theme=\"1\"/><rFont "
      "val=\"Arial\"/><family val=\"2\"/></rPr><t xml:space=\"preserve\">Stabilisée à :</t></r></is></c>";
  sheet.replace(at, kExact.size(), struck);
}

// Strikes the support that does not apply to each piece of equipment. A row's support is the one
// chosen, and its struck text names the other one, so choosing Plate for "bet" strikes "Châssis"
// in AB44.
Status strike_supports(std::string& sheet, const IteInputs& inputs) {
  struct Row {
    const char* prefix;
    Support support;
    const char* cell;
    const char* struck;
    // A note that follows the struck word and stays readable; null when there is none.
    const char* trailing;
    const char* size;
  };
  static const Row kRows[] = {
      {"bet", Support::Plate, "AB44", "Châssis", nullptr, "8"},
      {"bet", Support::Chassis, "AB45", "Platine", "(1)", "8"},
      {"ruta", Support::Plate, "F55", "CHASSIS", nullptr, "10"},
      {"ruta", Support::Chassis, "F56", "PLATINE", " (1)", "10"},
  };
  constexpr std::string_view kTheme = "<color theme=\"1\"/>";
  for (const char* prefix : {"bet", "ruta"}) {
    const auto support = protocol::ite::equipment_support(inputs, prefix);
    // With no support determined, both words stay unstruck.
    if (!support) continue;
    for (const Row& r : kRows) {
      if (std::string_view(r.prefix) != prefix || r.support != *support) continue;
      // The range is searched afresh for each row, since the replacement before it may have moved
      // the text.
      auto [start, end] = TRY(cell_range(sheet, r.cell));
      const std::string style = cell_style(std::string_view(sheet).substr(start, end - start));
      std::string cell = "<c r=\"" + std::string(r.cell) + "\" s=\"" + style + "\" t=\"inlineStr\"><is>" +
                         run(r.struck, true, r.size, kTheme);
      if (r.trailing) cell += run(r.trailing, false, r.size, kTheme);
      cell += "</is></c>";
      sheet.replace(start, end - start, cell);
    }
  }
  return {};
}

// The ">" and "</t>" around the text make the search match a whole text element, not a longer text
// that merely contains it. If it is absent, the sheet is left as it is.
void write_form_reference(std::string& sheet) {
  const std::string from = ">" + std::string(protocol::ite::kFormReferenceTemplateText) + "</t>";
  if (const std::size_t at = sheet.find(from); at != std::string::npos) {
    sheet.replace(at, from.size(), ">" + std::string(protocol::ite::kFormReferenceText) + "</t>");
  }
}

// The values go in first: add_length_unit has to see the final content of A10. The first failing
// step ends the work, and the caller then drops the half-edited sheet with its package.
Status sheet_rules(std::string& sheet, const IteInputs& inputs, const Calculation& calc) {
  const auto values = TRY(protocol::ite::maintenance_cell_values(inputs, calc));
  TRY(replace_placeholders(sheet, values));
  add_length_unit(sheet);
  TRY(strike_poste_centre(sheet, inputs));
  strike_stabilisation(sheet, inputs);
  TRY(strike_supports(sheet, inputs));
  write_form_reference(sheet);
  return {};
}

// The drawing's counterpart of run. Sizes here are in hundredths of a point, so "1100" is 11
// points, and the colour is six bare hexadecimal digits.
std::string text_run(std::string_view text, std::string_view size, std::string_view colour, bool underline) {
  return "<a:r><a:rPr lang=\"fr-FR\" sz=\"" + std::string(size) + "\" b=\"1\"" + (underline ? " u=\"sng\"" : "") +
         "><a:solidFill><a:srgbClr val=\"" + std::string(colour) +
         "\"/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>" + maintenance_xml_escape(text) +
         "</a:t></a:r>";
}

std::string point_xml(const protocol::ite::AnchorPoint& p) { return protocol::ite::anchor_xml(p); }

// A borderless, unfilled text box stretched between two anchor points. The id has to be unique
// within the drawing. paragraphs is ready XML and key goes into the name attribute as it is, so
// neither may hold raw special characters.
std::string cit_box(std::string_view key, int id, const protocol::ite::AnchorPoint& from,
                    const protocol::ite::AnchorPoint& to, std::string_view paragraphs) {
  const std::string n = std::to_string(id);
  return "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from>" + point_xml(from) + "</xdr:from><xdr:to>" + point_xml(to) +
         "</xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"" + n + "\" name=\"Quentrovia CIT " +
         std::string(key) +
         "\"/><xdr:cNvSpPr txBox=\"1\"/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "<a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr><xdr:txBody><a:bodyPr vertOverflow=\"overflow\" "
         "horzOverflow=\"overflow\" wrap=\"none\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\"><a:noAutofit/>"
         "</a:bodyPr><a:lstStyle/>" +
         std::string(paragraphs) + "</xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>";
}

// A logo's frame is 1 to 65535 pixels a side (check_logo): its fitted size is finite and at most 96 points,
// so the limits below only guard the conversion.
std::int64_t saturate(double v) {
  // Converting NaN or an out-of-range double to an integer is undefined in C++, hence the tests
  // before the cast. The constant is 2^63, the first value above the range of int64_t.
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Edits the drawing in place. Shapes are looked up again before each step, because every insertion
// moves the text after it; insertion alone stays valid, since all the edits happen at or behind
// it.
Status drawing_rules(std::string& drawing, const IteInputs& inputs, const Calculation& calc,
                     const protocol::ite::JpegInfo* logo) {
  // 1. Insertion point, just after the root's start tag.
  const std::size_t root = drawing.find("<xdr:wsDr");
  if (root == std::string::npos) return fail(maintenance_excel_error());
  const std::size_t root_end = drawing.find('>', root);
  if (root_end == std::string::npos) return fail(maintenance_excel_error());
  const std::size_t insertion = root_end + 1;
  // 2. Bridges.
  drawing.insert(insertion, protocol::ite::ruta_bridge_shapes(calc) + protocol::ite::bet_bridge_shapes(calc));
  // 3. The fuse-rating box: centred without insets.
  {
    auto [start, end] = TRY(protocol::ite::find_shape_range(drawing, "Rectangle 164"));
    // Works on a copy of this one shape, so that the searches below cannot hit the same attributes
    // in a later shape.
    std::string range = drawing.substr(start, end - start);
    constexpr std::string_view kInset = "lIns=\"90000\" tIns=\"45000\" rIns=\"90000\" bIns=\"45000\" anchor=\"t\"";
    if (auto at = range.find(kInset); at != std::string::npos) {
      range.replace(at, kInset.size(), "lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"");
    }
    // Centres the first paragraph with a bare property element; 7 is the length of "<a:pPr>".
    if (auto at = range.find("<a:pPr>"); at != std::string::npos) range.replace(at, 7, "<a:pPr algn=\"ctr\">");
    drawing.replace(start, end - start, range);
  }
  // 4. The fuse label beside the BET, on its support.
  if (auto fuse = protocol::ite::bet_fuse_label(inputs)) {
    // Anything other than Plate, an undetermined support included, puts the label on Rectangle
    // 166.
    const bool plate = protocol::ite::equipment_support(inputs, "bet") == Support::Plate;
    auto [start, end] = TRY(protocol::ite::find_shape_range(drawing, plate ? "Rectangle 167" : "Rectangle 166"));
    (void)start;
    // The end that find_shape_range returns serves as the place where the shape's text body may
    // stand, here and for the shunt box.
    drawing.insert(end,
                   "<xdr:txBody><a:bodyPr vertOverflow=\"overflow\" horzOverflow=\"overflow\" lIns=\"0\" tIns=\"0\" "
                   "rIns=\"0\" bIns=\"0\" anchor=\"ctr\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr "
                   "algn=\"ctr\"/><a:r><a:rPr lang=\"fr-FR\" sz=\"800\" b=\"1\"><a:solidFill><a:srgbClr "
                   "val=\"2E75B6\"/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>" +
                       maintenance_xml_escape(fuse->second) + "</a:t></a:r></a:p></xdr:txBody>");
  }
  // 5. The shunt box.
  {
    // Computed again because the values used for the sheet are local to sheet_rules.
    const auto values = TRY(protocol::ite::maintenance_cell_values(inputs, calc));
    auto o14 = values.find("O14");
    const std::string value = o14 == values.end() ? std::string() : o14->second;
    auto [start, end] = TRY(protocol::ite::find_shape_range(drawing, "Rectangle 11"));
    (void)start;
    std::string_view trimmed = text::trim_white_space(value);
    // Splits the value into a blue number and a black unit. "120 Ω" ends in the two UTF-8 bytes of
    // Ω; removing them and trimming again leaves "120". Without the sign, the whole text counts as
    // the number.
    std::string number(trimmed);
    bool unit = false;
    if (trimmed.ends_with("\u03A9")) {
      number = std::string(text::trim_white_space(trimmed.substr(0, trimmed.size() - 2)));
      unit = true;
    }
    std::string runs;
    // An empty value adds no run, and the box then shows its heading alone.
    if (!number.empty()) runs += text_run(number, "1100", "2E75B6", false);
    if (unit) runs += text_run(" \u03A9", "1100", "000000", false);
    drawing.insert(end,
                   "<xdr:txBody><a:bodyPr vertOverflow=\"overflow\" horzOverflow=\"overflow\" wrap=\"none\" "
                   "lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"><a:noAutofit/></a:bodyPr><a:lstStyle/>"
                   "<a:p><a:pPr algn=\"ctr\"/>" +
                       text_run("SHUNT D'ESSAI:", "1000", "000000", true) +
                       "</a:p><a:p><a:pPr algn=\"ctr\"><a:spcBef><a:spcPts val=\"200\"/></a:spcBef></a:pPr>" + runs +
                       "<a:endParaRPr lang=\"fr-FR\" sz=\"1100\"/></a:p></xdr:txBody>");
  }
  // 6. The logo fitted into 96 x 36 points, from its own size.
  if (logo) {
    const std::size_t name = drawing.find("name=\"Quentrovia logo\"");
    if (name == std::string::npos) return fail(maintenance_excel_error());
    // Searches backwards from the picture's name, because its size element stands before it within
    // the anchor.
    const std::size_t ext = drawing.rfind("<xdr:ext ", name);
    if (ext == std::string::npos) return fail(maintenance_excel_error());
    const std::size_t ext_end = drawing.find("/>", ext);
    if (ext_end == std::string::npos) return fail(maintenance_excel_error());
    const double w = logo->width;
    const double h = logo->height;
    // Takes the smaller ratio, so the picture fits both limits and keeps its proportions; 12700
    // converts points to the drawing's units (EMU). For 192 x 48 pixels the ratios are 0.5 and
    // 0.75, s is 6350, and the size becomes 1219200 x 304800, that is 96 x 24 points.
    const double s = std::min(96.0 / w, 36.0 / h) * 12700.0;
    const std::int64_t cx = saturate(w * s);
    const std::int64_t cy = saturate(h * s);
    drawing.replace(ext, ext_end + 2 - ext,
                    "<xdr:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>");
  }
  // 7. The CIT labels, first of the drawing.
  std::string boxes;
  struct Box {
    const char* key;
    int id;
    protocol::ite::AnchorPoint from, to;
  };
  // Fixed positions for the two labels. The ids are high and distinct because cit_box writes them
  // as shape ids.
  static const Box kBoxes[] = {{"reception", 13001, {6, 40000, 20, 20000}, {9, 0, 24, 40000}},
                               {"emission", 13002, {36, 30000, 19, 60000}, {40, 0, 23, 120000}}};
  for (const Box& b : kBoxes) {
    const auto lines = protocol::ite::cit_label_lines(calc, b.key);
    // A label without lines gets no box at all.
    if (lines.empty()) continue;
    std::string paragraphs;
    for (const auto& line : lines) paragraphs += protocol::ite::cit_paragraph_xml(line);
    boxes += cit_box(b.key, b.id, b.from, b.to, paragraphs);
  }
  // Uses the same offset as the bridges, so the boxes land in front of them in the text. Shapes
  // are painted in document order, which puts the labels underneath what follows.
  drawing.insert(insertion, boxes);
  return {};
}

}  // namespace

// Returns the packed template. Each build unpacks its own entries from it, so edits do not carry
// over from one workbook to the next.
std::string_view maintenance_workbook_template() { return embedded_file(embedded::files(), "maintenance_template.xlsx"); }

// Returns the complete packed workbook, not just one sheet's XML. Parts other than the sheet, the
// drawing and, with a logo, the drawing's relations pass through unchanged.
Result<std::string> write_maintenance_sheet_xml(const IteInputs& inputs, const Calculation& calc,
                                                const IteLogo* logo) {
  std::optional<protocol::ite::JpegInfo> jpeg;
  // Checked before the template is unpacked; an unsuitable picture stops the build with the error
  // of check_logo.
  if (logo) jpeg = TRY(protocol::ite::check_logo(*logo));
  auto entries = platform::read_zip_entries(maintenance_workbook_template());
  if (!entries) return fail(maintenance_excel_error());
  for (ZipEntry& e : *entries) {
    if (e.name == kSheetPart) {
      // The parts are edited as text, so bytes that are not valid UTF-8 are refused first.
      if (!text::is_valid_utf8(e.bytes)) return fail(maintenance_excel_error());
      TRY(sheet_rules(e.bytes, inputs, calc));
    } else if (e.name == kDrawingPart) {
      if (!text::is_valid_utf8(e.bytes)) return fail(maintenance_excel_error());
      TRY(drawing_rules(e.bytes, inputs, calc, jpeg ? &*jpeg : nullptr));
    } else if (e.name == kDrawingRelsPart && logo) {
      if (!text::is_valid_utf8(e.bytes)) return fail(maintenance_excel_error());
      // Points the picture at the new part added below; 17 is the length of "../media/logo.png".
      if (auto at = e.bytes.find("../media/logo.png"); at != std::string::npos) {
        e.bytes.replace(at, 17, "../media/logo.jpeg");
      }
    }
  }
  // Added after the loop, since push_back may move the entries that the loop refers to.
  if (logo) entries->push_back({"xl/media/logo.jpeg", std::string(logo->jpeg.begin(), logo->jpeg.end())});
  auto bytes = platform::write_zip_entries(*entries);
  if (!bytes) return fail(maintenance_excel_error());
  return std::move(*bytes);
}

// Reads a non-negative number from an attribute of a start tag, such as 84 from ` s="84"`. Nothing
// comes back when the attribute is absent, empty, followed by other characters as in "84a", or too
// large for 64 bits.
std::optional<std::uint64_t> tag_number_attribute(std::string_view tag, std::string_view name) {
  const std::string start = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = tag.substr(at + start.size());
  const std::size_t quote = value.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  value = value.substr(0, quote);
  // XML's unsigned numbers may carry a plus sign, which from_chars does not accept.
  if (value.starts_with('+')) value.remove_prefix(1);
  // n is read only where from_chars has set it.
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

// Prepares the formats of the further readings. Each one copies the look of the row's cell in
// column L, with the font turned blue. With 40 fonts and 120 formats, the first style met gets
// font 40 and format 120, and later rows with the same base style reuse 120. New entries are only
// appended, so the indexes already used in the sheet stay right.
Result<StylesUpdate> write_maintenance_styles(std::string_view styles_text, std::string_view sheet,
                                              const std::vector<protocol::ite::ReadingRow>& rows) {
  const auto fonts = TRY(protocol::ite::collect_xml_children(styles_text, "fonts", "font"));
  const auto xfs = TRY(protocol::ite::collect_xml_children(styles_text, "cellXfs", "xf"));
  std::vector<std::string> new_fonts;
  std::vector<std::string> new_xfs;
  // From a style of the template to its blue copy: one new font and one new format per distinct
  // base, however many rows share it.
  std::map<std::uint64_t, std::uint64_t> derived;
  StylesUpdate out;
  for (const auto& r : rows) {
    const std::size_t cell = sheet.find(cell_start("L" + std::to_string(r.row)));
    // A row without a cell in L gets no entry, and set_sheet_cell then keeps the style of the cell
    // it writes to.
    if (cell == std::string_view::npos) continue;
    const std::size_t tag_end = sheet.find('>', cell);
    const std::string_view tag = sheet.substr(cell, tag_end == std::string_view::npos ? std::string_view::npos
                                                                                       : tag_end - cell);
    const std::uint64_t base = tag_number_attribute(tag, "s").value_or(0);
    if (auto it = derived.find(base); it != derived.end()) {
      out.row_format[r.row] = it->second;
      continue;
    }
    // The index comes from the sheet's text, so it is checked before it is used on the list; the
    // font index is checked likewise.
    if (base >= xfs.children.size()) return fail(maintenance_excel_error());
    const std::string& xf = xfs.children[base];
    // The attribute is looked for from its leading space: the tag's first "<" does not matter.
    const auto font_attr = tag_number_attribute(xf.substr(0, xf.find('>')), "fontId");
    // A format that names no font uses font 0.
    const std::uint64_t font_index = font_attr.value_or(0);
    if (font_index >= fonts.children.size()) return fail(maintenance_excel_error());
    std::string font = fonts.children[font_index];
    // Three shapes of font: one with a colour has it replaced, one without gets it before its
    // closing tag, and a self-closed one becomes a font holding just the colour.
    if (auto c = font.find("<color"); c != std::string::npos) {
      const std::size_t close = font.find("/>", c);
      if (close == std::string::npos) return fail(maintenance_excel_error());
      font.replace(c, close + 2 - c, kBlueColour);
    } else if (auto f = font.find("</font>"); f != std::string::npos) {
      // The closing tag ends the font's text: the replacement stops at its end.
      font.replace(f, 7, std::string(kBlueColour) + "</font>");
    } else {
      font = "<font>" + std::string(kBlueColour) + "</font>";
    }
    // The position the font will have once appended: the existing ones plus those already
    // collected. Read before push_back, or it would be one too high.
    const std::uint64_t new_font = fonts.children.size() + new_fonts.size();
    new_fonts.push_back(std::move(font));
    std::string new_xf = xf;
    if (font_attr) {
      // The search text runs through the closing quote, so font 4 does not match inside 40.
      const std::string old_attr = " fontId=\"" + std::to_string(font_index) + "\"";
      if (auto at = new_xf.find(old_attr); at != std::string::npos) {
        new_xf.replace(at, old_attr.size(), " fontId=\"" + std::to_string(new_font) + "\"");
      }
    } else if (auto at = new_xf.find("<xf "); at != std::string::npos) {
      new_xf.replace(at, 4, "<xf fontId=\"" + std::to_string(new_font) + "\" applyFont=\"1\" ");
    }
    const std::uint64_t new_index = xfs.children.size() + new_xfs.size();
    new_xfs.push_back(std::move(new_xf));
    derived[base] = new_index;
    out.row_format[r.row] = new_index;
  }
  std::string text(styles_text);
  // Appends the new children to a parent element and raises its count attribute, for example from
  // 40 to 41. With nothing to add, the text stays the same.
  auto insert = [&](std::string_view parent, std::string_view child, const std::vector<std::string>& added) -> Status {
    // Collected again from the current text, because offsets found before the fonts were inserted
    // no longer fit.
    const auto current = TRY(protocol::ite::collect_xml_children(text, parent, child));
    std::string joined;
    for (const auto& a : added) joined += a;
    // The children go in behind the start tag, so content_start is still right for the steps that
    // follow.
    text.insert(current.content_end, joined);
    // The opening tag: the last "<parent" before the end of its start tag.
    // Any point of the start tag finds the same opening; a count attribute never starts on its ">".
    const std::size_t tag_end = current.content_start - 1;
    const std::size_t open = text.rfind("<" + std::string(parent), tag_end);
    if (open == std::string::npos) return fail(maintenance_excel_error());
    const std::string old_count = " count=\"" + std::to_string(current.children.size()) + "\"";
    const std::size_t at = text.find(old_count, open);
    // A match beyond the start tag belongs to some other element and is left alone; the parent
    // then had no such count.
    if (at != std::string::npos && at < tag_end) {
      text.replace(at, old_count.size(), " count=\"" + std::to_string(current.children.size() + added.size()) + "\"");
    }
    return {};
  };
  TRY(insert("fonts", "font", new_fonts));
  TRY(insert("cellXfs", "xf", new_xfs));
  out.styles = std::move(text);
  return out;
}

// Overwrites one cell that must already exist in the sheet; none is created. The whole element is
// rebuilt as an inline string, which needs no entry in a shared string table, and former content,
// type or formula goes with it.
Status set_sheet_cell(std::string& sheet, std::string_view reference, std::string_view text,
                      std::optional<std::uint64_t> format) {
  const std::size_t start = sheet.find(cell_start(reference));
  if (start == std::string::npos) return fail(maintenance_excel_error());
  const std::size_t tag_end = sheet.find('>', start);
  if (tag_end == std::string::npos) return fail(maintenance_excel_error());
  // Set on both branches below.
  std::size_t end = 0;
  // A self-closed cell ends at its own tag. Looking for "</c>" there would run into the following
  // cell and swallow it.
  if (sheet[tag_end - 1] == '/') {
    end = tag_end + 1;
  } else {
    const std::size_t close = sheet.find("</c>", tag_end);
    if (close == std::string::npos) return fail(maintenance_excel_error());
    end = close + 4;
  }
  std::string style;
  // A given format wins; otherwise the cell's own style is carried over, and a cell without one
  // stays without.
  if (format) {
    style = " s=\"" + std::to_string(*format) + "\"";
  } else {
    const std::string_view tag = std::string_view(sheet).substr(start, tag_end - start);
    if (const std::size_t at = tag.find(" s=\""); at != std::string_view::npos) {
      const std::size_t q = tag.find('"', at + 4);
      if (q != std::string_view::npos) style = " s=\"" + std::string(tag.substr(at + 4, q - at - 4)) + "\"";
    }
  }
  sheet.replace(start, end - start,
                "<c r=\"" + std::string(reference) + "\"" + style + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                    maintenance_xml_escape(text) + "</t></is></c>");
  return {};
}

// The main inputs fill the template's own places, and further[k] goes to the column of reading k +
// 1. Without further readings, the package is returned as first written.
Result<std::string> build_maintenance_workbook(const IteInputs& inputs, const Calculation& calc,
                                               const std::vector<IteInputs>& further, const IteLogo* logo) {
  std::string package = TRY(write_maintenance_sheet_xml(inputs, calc, logo));
  if (further.empty()) return package;
  // One of the columns belongs to the main reading, so only the remaining ones can be filled.
  if (further.size() > protocol::ite::kReadingColumns - 1) return fail(protocol::ite::too_many_readings_error());
  const auto rows = TRY(protocol::ite::load_maintenance_binding_map());
  auto entries = platform::read_zip_entries(package);
  if (!entries) return fail(maintenance_excel_error());
  // These point into entries, which must not grow or shrink while they are in use.
  ZipEntry* sheet = nullptr;
  ZipEntry* styles = nullptr;
  for (ZipEntry& e : *entries) {
    // The package written above always holds its sheet and styles, neither as its first entry.
    if (!sheet && e.name == kSheetPart) sheet = &e;
    if (!styles && e.name == kStylesPart) styles = &e;
  }
  if (!sheet || !styles || !text::is_valid_utf8(sheet->bytes) || !text::is_valid_utf8(styles->bytes)) {
    return fail(maintenance_excel_error());
  }
  // Done before cells are written: the styles come from column L, and one set of formats serves
  // all the further columns.
  auto update = TRY(write_maintenance_styles(styles->bytes, sheet->bytes, rows));
  for (std::size_t k = 0; k < further.size(); ++k) {
    const std::string column(protocol::ite::reading_column(k + 1));
    for (const auto& r : rows) {
      auto it = further[k].find(r.input);
      const std::string value = it == further[k].end() ? std::string() : it->second;
      const std::string text = protocol::ite::format_reading_value(r.row, r.input, value);
      // An absent or blank input that formats to nothing leaves the template's cell untouched,
      // style included.
      if (text.empty()) continue;
      std::optional<std::uint64_t> format;
      if (auto f = update.row_format.find(r.row); f != update.row_format.end()) format = f->second;
      TRY(set_sheet_cell(sheet->bytes, column + std::to_string(r.row), text, format));
    }
  }
  // The sheet already refers to the new format numbers, so both parts have to be written back
  // together.
  styles->bytes = std::move(update.styles);
  auto bytes = platform::write_zip_entries(*entries);
  if (!bytes) return fail(maintenance_excel_error());
  return std::move(*bytes);
}

// No zone is a validation error, and a single zone gives the plain one-sheet package. From two on,
// every zone is built separately, its parts are renamed by number, and the workbook, relation and
// content type parts are written here to tie them together.
Result<std::string> build_ite_project_workbook(const std::vector<std::pair<IteInputs, Calculation>>& zones) {
  if (zones.empty()) return fail(AppError::validation(kNoZoneMessage));
  if (zones.size() == 1) return write_maintenance_sheet_xml(zones[0].first, zones[0].second, nullptr);
  constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  constexpr std::string_view kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
  constexpr std::string_view kCtNs = "http://schemas.openxmlformats.org/package/2006/content-types";
  std::map<std::string, std::string> output;
  // Fragments that grow by one piece per zone and are set into the three package-wide parts after
  // the loop.
  std::string sheets, names, rels, overrides;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string package = TRY(write_maintenance_sheet_xml(zones[i].first, zones[i].second, nullptr));
    auto entries = platform::read_zip_entries(package);
    if (!entries) return fail(maintenance_excel_error());
    std::map<std::string, std::string> zone;
    for (auto& e : *entries) zone.emplace(std::move(e.name), std::move(e.bytes));
    // Moves a part out of the zone's package and removes it, so the same name cannot be taken
    // twice. A part that is absent fails the whole workbook.
    auto take = [&](const std::string& name) -> Result<std::string> {
      auto it = zone.find(name);
      if (it == zone.end()) return fail(maintenance_excel_error());
      std::string bytes = std::move(it->second);
      zone.erase(it);
      return bytes;
    };
    // Every zone's package holds the same shared parts (no logo here): they are taken from the first.
    if (i == 0) {
      for (const char* shared : {"_rels/.rels", "xl/styles.xml", "xl/theme/theme1.xml", "xl/media/image1.jpeg",
                                 "xl/media/image4.png", "xl/media/image5.png", "xl/media/logo.png"}) {
        output[shared] = TRY(take(shared));
      }
    }
    auto zone_it = zones[i].first.find("zone");
    const std::string zone_text = zone_it == zones[i].first.end() ? std::string("Zone") : zone_it->second;
    // Room to spare: a zone number has at most 20 digits.
    char number[32];
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    // The number keeps names distinct when zones share a text. Excel allows 31 characters: "001 -
    // " takes 6 and the zone's text is given 23, which makes 29. Escaping comes last, as the name
    // goes into XML.
    const std::string sheet_name =
        maintenance_xml_escape(std::string(number) + " - " + protocol::ite::sanitize_sheet_name(zone_text, 23));
    sheets += "<sheet name=\"" + sheet_name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // localSheetId counts from 0 while sheetId counts from 1: the first zone has 0 and 1. The
    // quotes are needed for the spaces in the name, and the comma joins two print areas.
    names += "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"" + std::to_string(i) + "\">'" + sheet_name +
             "'!$A$3:$AO$63,'" + sheet_name + "'!$A$65:$AO$119</definedName>";
    // The Id must equal the r:id written in sheets for the same zone; the target is relative to
    // the xl folder.
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelNs) + "/worksheet\" Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    overrides += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                 "<Override PartName=\"/xl/drawings/drawing" +
                 n + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
    std::string sheet = TRY(take(std::string(kSheetPart)));
    if (!text::is_valid_utf8(sheet)) return fail(maintenance_excel_error());
    // These identifiers come from the template and would otherwise be repeated in each sheet of
    // the same workbook.
    for (std::string_view remove : {std::string_view(" codeName=\"Feuil7\""),
                                    std::string_view(" xr:uid=\"{00000000-0001-0000-0600-000000000000}\"")}) {
      for (std::size_t at = sheet.find(remove); at != std::string::npos; at = sheet.find(remove, at)) {
        sheet.erase(at, remove.size());
      }
    }
    output["xl/worksheets/sheet" + n + ".xml"] = std::move(sheet);
    output["xl/drawings/drawing" + n + ".xml"] = TRY(take(std::string(kDrawingPart)));
    output["xl/drawings/_rels/drawing" + n + ".xml.rels"] = TRY(take(std::string(kDrawingRelsPart)));
    std::string sheet_rels = TRY(take("xl/worksheets/_rels/sheet1.xml.rels"));
    if (!text::is_valid_utf8(sheet_rels)) return fail(maintenance_excel_error());
    for (std::size_t at = sheet_rels.find("drawing4.xml"); at != std::string::npos;
         at = sheet_rels.find("drawing4.xml", at)) {
      const std::string replacement = "drawing" + n + ".xml";
      sheet_rels.replace(at, 12, replacement);
      // Continues behind the replacement. For the fourth zone it equals the searched text, and a
      // search from the same place would never end.
      at += replacement.size();
    }
    output["xl/worksheets/_rels/sheet" + n + ".xml.rels"] = std::move(sheet_rels);
  }
  output["xl/workbook.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook xmlns=\"" +
                              std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) +
                              "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>" + sheets +
                              "</sheets><definedNames>" + names + "</definedNames></workbook>";
  // The named ids for styles and theme cannot collide with rId1, rId2 and so on.
  output["xl/_rels/workbook.xml.rels"] = "<Relationships xmlns=\"" + std::string(kPkgRelNs) + "\">" + rels +
                                         "<Relationship Id=\"rIdStyles\" Type=\"" + std::string(kRelNs) +
                                         "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rIdTheme\" Type=\"" +
                                         std::string(kRelNs) + "/theme\" Target=\"theme/theme1.xml\"/></Relationships>";
  // The defaults cover parts by extension; the overrides name the parts whose type is more
  // specific than plain XML. A part added to output may need its own entry here.
  output["[Content_Types].xml"] =
      "<Types xmlns=\"" + std::string(kCtNs) +
      "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
      "ContentType=\"image/png\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/><Override "
      "PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
      "sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-"
      "officedocument.spreadsheetml.styles+xml\"/><Override PartName=\"/xl/theme/theme1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>" +
      overrides + "</Types>";
  std::vector<ZipEntry> entries;
  entries.reserve(output.size());
  // The bytes are moved, so output is spent after this loop; the parts are packed in the map's
  // name order.
  for (auto& [name, bytes] : output) entries.push_back({name, std::move(bytes)});
  auto bytes = platform::write_zip_entries(entries);
  if (!bytes) return fail(maintenance_excel_error());
  return std::move(*bytes);
}

}  // namespace qv::ite
