#include "commands/fiches_anomalie/register_workbook.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include <pugixml.hpp>

#include "domain/text.hpp"
#include "platform/zip_package.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kOfficeRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The same relationships namespace in the strict flavour of the format.
constexpr std::string_view kStrictOfficeRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Widths of the 27 register columns, then "Origine" and "Propositions".
constexpr std::array<double, kRegisterColumnCount> kColumnWidths = {
    8, 12, 12, 12, 24, 24, 18, 6, 12, 10, 60, 40, 22, 18, 14, 18, 14, 12, 12, 12, 16, 30, 50, 24, 20, 16, 14, 12, 40};

// One line of Arial 10 and the tallest row a sheet may hold, in points.
constexpr double kLineHeight = 12.75;
constexpr double kMaxRowHeight = 409;

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto p : pieces) out.append(p);
  return out;
}

// An unsigned 32-bit decimal: one optional "+", then digits only.
bool reads_as_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

double column_width(std::size_t column) { return column < kColumnWidths.size() ? kColumnWidths[column] : 10; }

// Characters of valid UTF-8 text (a stray byte counts as one).
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    const auto d = text::decode_utf8_at(text, pos);
    pos += d ? d->length : 1;
  }
  return n;
}

// The height a row needs to show its wrapped texts: spreadsheet programs keep a row that was given no height
// one line high when they open a file, so every row says how tall its longest cell wraps.
std::string row_height(const RegisterRow& row) {
  std::size_t lines = 1;
  for (std::size_t c = 0; c < row.size(); ++c) {
    // About 1.1 characters of Arial 10 per width unit, less the cell's padding.
    const double per_line = std::max(1.0, (column_width(c) - 1) * 1.1);
    std::size_t cell_lines = 0;
    std::string_view rest = row[c];
    while (true) {
      const std::size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      cell_lines += std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(char_count(line) / per_line)));
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
    lines = std::max(lines, cell_lines);
  }
  const double height = std::min(kMaxRowHeight, static_cast<double>(lines) * kLineHeight + 2.25);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", height);
  return buffer;
}

std::string sheet_part(const RegisterRows& rows) {
  std::string out(kDeclaration);
  out += cat({R"(<worksheet xmlns=")", kMainNs, R"(">)"});
  // Printed fitted to the width of two pages, so that the columns stay readable on A3 landscape.
  out += R"(<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>)";
  out += R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" )"
         R"(state="frozen"/></sheetView></sheetViews><cols>)";
  for (std::size_t n = 1; n <= kColumnWidths.size(); ++n) {
    const std::string num = std::to_string(n);
    char width[16];
    std::snprintf(width, sizeof width, "%g", kColumnWidths[n - 1]);
    out += cat({R"(<col min=")", num, R"(" max=")", num, R"(" width=")", width, R"(" customWidth="1"/>)"});
  }
  out += "</cols><sheetData>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string row_number = std::to_string(r + 1);
    const std::string_view style = r == 0 ? "1" : "2";
    out += cat({R"(<row r=")", row_number, R"(" ht=")", row_height(rows[r]), R"(" customHeight="1">)"});
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& value = rows[r][c];
      const std::string ref = column_letters(c) + row_number;
      if (r > 0 && c == 0 && reads_as_u32(value)) {
        out += cat({R"(<c r=")", ref, R"(" s=")", style, R"("><v>)", value, "</v></c>"});
      } else {
        out += cat({R"(<c r=")", ref, R"(" s=")", style, R"(" t="inlineStr"><is><t xml:space="preserve">)"});
        out += xml_escape_text(value);
        out += "</t></is></c>";
      }
    }
    out += "</row>";
  }
  const std::size_t last_column = rows.empty() || rows.front().empty() ? 0 : rows.front().size() - 1;
  const std::size_t last_row = rows.empty() ? 1 : rows.size();
  out += cat({R"(</sheetData><autoFilter ref="A1:)", column_letters(last_column), std::to_string(last_row), R"("/>)"});
  out += R"(<pageMargins left="0.4" right="0.4" top="0.6" bottom="0.6" header="0.3" footer="0.3"/>)"
         R"(<pageSetup paperSize="8" orientation="landscape" fitToWidth="2" fitToHeight="0"/>)"
         R"(<headerFooter><oddFooter>&amp;L&amp;A&amp;RPage &amp;P / &amp;N</oddFooter></headerFooter>)"
         "</worksheet>";
  return out;
}

std::string content_types_part() {
  return cat({kDeclaration,
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
              R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
              R"(<Default Extension="xml" ContentType="application/xml"/>)"
              R"(<Override PartName="/xl/workbook.xml" )"
              R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
              R"(<Override PartName="/xl/worksheets/sheet1.xml" )"
              R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
              R"(<Override PartName="/xl/styles.xml" )"
              R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
              R"(</Types>)"});
}

std::string root_rels_part() {
  return cat({kDeclaration, R"(<Relationships xmlns=")", kRelNs, R"(">)", R"(<Relationship Id="rId1" Type=")",
              kOfficeRelNs, R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
}

std::string workbook_part() {
  return cat({kDeclaration, R"(<workbook xmlns=")", kMainNs, R"(" xmlns:r=")", kOfficeRelNs, R"(">)",
              R"(<sheets><sheet name="Suivi FA" sheetId="1" r:id="rId1"/></sheets>)",
              R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">)",
              R"('Suivi FA'!$A$1:$AC$1</definedName>)",
              // Every printed page repeats the header row and the sheet numbers.
              R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">'Suivi FA'!$A:$A,'Suivi FA'!$1:$1</definedName>)",
              R"(</definedNames></workbook>)"});
}

std::string workbook_rels_part() {
  return cat({kDeclaration, R"(<Relationships xmlns=")", kRelNs, R"(">)", R"(<Relationship Id="rId1" Type=")",
              kOfficeRelNs, R"(/worksheet" Target="worksheets/sheet1.xml"/>)", R"(<Relationship Id="rId2" Type=")",
              kOfficeRelNs, R"(/styles" Target="styles.xml"/></Relationships>)"});
}

std::string styles_part() {
  return cat({kDeclaration, R"(<styleSheet xmlns=")", kMainNs, R"(">)",
              R"(<fonts count="2"><font><sz val="10"/><name val="Arial"/></font>)"
              R"(<font><b/><sz val="10"/><color rgb="FFFFFFFF"/><name val="Arial"/></font></fonts>)"
              R"(<fills count="3"><fill><patternFill patternType="none"/></fill>)"
              R"(<fill><patternFill patternType="gray125"/></fill>)"
              R"(<fill><patternFill patternType="solid"><fgColor rgb="FF0B7A75"/></patternFill></fill></fills>)"
              R"(<borders count="2"><border/><border>)"
              R"(<left style="thin"><color rgb="FFBFC8CD"/></left><right style="thin"><color rgb="FFBFC8CD"/></right>)"
              R"(<top style="thin"><color rgb="FFBFC8CD"/></top><bottom style="thin"><color rgb="FFBFC8CD"/></bottom>)"
              R"(</border></borders>)"
              R"(<cellStyleXfs count="1"><xf/></cellStyleXfs>)"
              R"(<cellXfs count="3"><xf/>)"
              R"(<xf fontId="1" fillId="2" borderId="1" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1">)"
              R"(<alignment wrapText="1" vertical="center" horizontal="center"/></xf>)"
              R"(<xf borderId="1" applyBorder="1" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf>)"
              R"(</cellXfs>)"
              // The named style "Normal" that spreadsheet programs expect to find for format 0.
              R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
              R"(</styleSheet>)"});
}

std::optional<std::vector<std::uint8_t>> zip_parts(const std::array<std::pair<std::string_view, std::string>, 6>& parts) {
  std::vector<platform::ZipEntry> entries;
  entries.reserve(parts.size());
  for (const auto& [name, text] : parts) entries.push_back({std::string(name), text});
  auto bytes = platform::write_zip_entries(entries);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// --- Reader ---

// Returns the part, or none when absent, unreadable, over the bound or not UTF-8. The bound counts the bytes
// actually inflated, never the size the archive declares.
std::optional<std::string> read_zip_part_text(const platform::ZipReader& archive, std::string_view name) {
  const auto index = archive.find(name);
  if (!index) return std::nullopt;
  auto content = archive.read(*index, kMaxWorkbookPartBytes);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  return std::move(*content);
}

// A part parsed as XML. Entities are those of XML itself and character references; a document type
// declaration is skipped, never expanded. White space that is a text element's whole content is kept.
std::optional<pugi::xml_document> parse_part(const std::string& text) {
  pugi::xml_document doc;
  constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;
  if (!doc.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8)) return std::nullopt;
  return doc;
}

// The name without its namespace prefix: the parts may bind the format's namespaces to any prefix.
std::string_view local_name(const char* name) {
  const std::string_view n(name);
  const std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child_named(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
  return {};
}

template <typename F>
void for_each_child_named(pugi::xml_node node, std::string_view name, F&& f) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == name) f(c);
}

// The root element when it has the expected local name.
pugi::xml_node root_named(const pugi::xml_document& doc, std::string_view name) {
  const pugi::xml_node root = doc.document_element();
  return root && local_name(root.name()) == name ? root : pugi::xml_node{};
}

// The namespace bound to `prefix` where `node` stands.
std::string_view namespace_of(pugi::xml_node node, std::string_view prefix) {
  const std::string attribute = "xmlns:" + std::string(prefix);
  for (; node; node = node.parent())
    if (auto a = node.attribute(attribute.c_str())) return a.value();
  return {};
}

// The sheet's relationship id: the attribute "id" in the office relationships namespace, whatever its prefix.
std::optional<std::string> relationship_id(pugi::xml_node sheet) {
  for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
    const std::string_view ns = namespace_of(sheet, name.substr(0, colon));
    if (ns == kOfficeRelNs || ns == kStrictOfficeRelNs) return std::string(a.value());
  }
  // A part that forgot to bind the prefix still names it the usual way.
  if (auto a = sheet.attribute("r:id")) return std::string(a.value());
  return std::nullopt;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// "_xHHHH_" is how the format writes a character that XML cannot hold (and "_x005F_" a literal underscore
// before such a sequence).
std::optional<char32_t> format_escape_at(std::string_view text, std::size_t pos) {
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    value = value * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return value;
}

std::string decode_format_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (auto c = format_escape_at(text, pos)) {
      append_utf8(out, *c);
      pos += 7;
    } else {
      out.push_back(text[pos++]);
    }
  }
  return out;
}

// The character data of an element, its text and CDATA children joined.
std::string element_text(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  return out;
}

// A shared string or an inline string: its plain text, or its rich-text runs joined; phonetic guides are
// not part of the cell's text.
std::string string_item_text(pugi::xml_node item) {
  std::string out;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = local_name(c.name());
    if (name == "t") {
      out += element_text(c);
    } else if (name == "r") {
      if (auto t = child_named(c, "t")) out += element_text(t);
    }
  }
  return decode_format_escapes(out);
}

std::optional<std::size_t> read_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::size_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The 0-based column of a cell reference's leading letters; none without a letter or past the last column.
std::optional<std::size_t> reference_column(std::string_view ref) {
  std::size_t value = 0;
  std::size_t letters = 0;
  for (char c : ref) {
    int digit;
    if (c >= 'A' && c <= 'Z') digit = c - 'A' + 1;
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 1;
    else break;
    ++letters;
    value = value * 26 + static_cast<std::size_t>(digit);
    if (value > kMaxWorkbookColumns) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return value - 1;
}

RegisterRow read_row(pugi::xml_node row, const std::vector<std::string>& shared) {
  RegisterRow cells;
  std::optional<std::size_t> previous;
  for_each_child_named(row, "c", [&](pugi::xml_node cell) {
    std::optional<std::size_t> column;
    if (auto r = cell.attribute("r")) {
      // A reference without column letters, or past the last column a sheet can hold, is skipped.
      column = reference_column(r.value());
      if (!column) return;
    } else {
      // A cell may leave its reference out: it then follows the previous cell.
      column = previous ? *previous + 1 : 0;
      if (*column >= kMaxWorkbookColumns) return;
    }
    previous = column;
    const std::string_view type = cell.attribute("t").value();
    std::string value;
    if (type == "s") {
      if (auto index = read_index(element_text(child_named(cell, "v"))); index && *index < shared.size()) {
        value = shared[*index];
      }
    } else if (type == "inlineStr") {
      value = string_item_text(child_named(cell, "is"));
    } else {
      // Numbers, booleans, errors and formula results: the stored value as written.
      value = element_text(child_named(cell, "v"));
      if (type == "str") value = decode_format_escapes(value);
    }
    if (cells.size() <= *column) cells.resize(*column + 1);
    cells[*column] = std::move(value);
  });
  return cells;
}

// The part a workbook relationship targets: absolute from the package root, else relative to "xl/".
std::optional<std::string> target_part(std::string_view target) {
  std::vector<std::string_view> segments;
  std::string_view rest = target;
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  } else {
    segments.push_back("xl");
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return std::nullopt;
  std::string part;
  for (auto s : segments) {
    if (!part.empty()) part += '/';
    part += s;
  }
  return part;
}

}  // namespace

std::string column_letters(std::size_t index) {
  std::string letters;
  while (true) {
    letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
    if (index < 26) break;
    index = index / 26 - 1;
  }
  return letters;
}

std::string xml_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = text::decode_utf8_at(text, pos);
    if (!d) {
      out += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    const char32_t c = d->code;
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\r') {
      // A literal carriage return would be read back as a line feed.
      out += "&#13;";
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) {
      // XML cannot hold these characters at all: the format's own escape carries them.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "_x%04X_", static_cast<unsigned>(c));
      out += buffer;
    } else if (c == '_' && format_escape_at(text, pos)) {
      // A text that looks like the format's escape keeps its underscore.
      out += "_x005F_";
    } else {
      out.append(text.substr(pos, d->length));
    }
    pos += d->length;
  }
  return out;
}

Result<std::vector<std::uint8_t>> write_fa_register_xlsx(const RegisterRows& rows) {
  const std::array<std::pair<std::string_view, std::string>, 6> parts = {{
      {"[Content_Types].xml", content_types_part()},
      {"_rels/.rels", root_rels_part()},
      {"xl/workbook.xml", workbook_part()},
      {"xl/_rels/workbook.xml.rels", workbook_rels_part()},
      {"xl/styles.xml", styles_part()},
      {"xl/worksheets/sheet1.xml", sheet_part(rows)},
  }};
  auto bytes = zip_parts(parts);
  if (!bytes) return fail(AppError::validation("Export Excel impossible."));
  return std::move(*bytes);
}

std::optional<RegisterRows> read_register_workbook(std::span<const std::uint8_t> bytes) {
  const auto opened = platform::ZipReader::open(bytes);
  if (!opened) return std::nullopt;
  const platform::ZipReader& archive = *opened;
  const auto workbook_text = read_zip_part_text(archive, "xl/workbook.xml");
  const auto rels_text = read_zip_part_text(archive, "xl/_rels/workbook.xml.rels");
  if (!workbook_text || !rels_text) return std::nullopt;
  const auto workbook = parse_part(*workbook_text);
  const auto rels = parse_part(*rels_text);
  if (!workbook || !rels) return std::nullopt;

  // The sheet named "Suivi FA" (trimmed, ASCII case ignored), else the first one.
  std::optional<std::string> chosen_id;
  std::optional<std::string> first_id;
  bool first_seen = false;
  for_each_child_named(child_named(root_named(*workbook, "workbook"), "sheets"), "sheet", [&](pugi::xml_node sheet) {
    if (chosen_id) return;
    const auto id = relationship_id(sheet);
    if (!first_seen) {
      first_seen = true;
      first_id = id;
    }
    const std::string_view name = text::trim_white_space(sheet.attribute("name").value());
    if (id && text::equals_ignoring_ascii_case(name, "Suivi FA")) chosen_id = id;
  });
  if (!chosen_id) chosen_id = first_id;
  if (!chosen_id) return std::nullopt;

  // The first relationship with that Id decides; without a Target it is as bad as none.
  std::optional<std::string> target;
  bool matched = false;
  for_each_child_named(root_named(*rels, "Relationships"), "Relationship", [&](pugi::xml_node relationship) {
    if (matched || relationship.attribute("Id").value() != *chosen_id) return;
    matched = true;
    if (auto t = relationship.attribute("Target")) target = t.value();
  });
  if (!target) return std::nullopt;
  const auto part = target_part(*target);
  if (!part) return std::nullopt;
  const auto sheet_text = read_zip_part_text(archive, *part);
  if (!sheet_text) return std::nullopt;
  const auto sheet = parse_part(*sheet_text);
  if (!sheet) return std::nullopt;

  // Without a readable shared-strings part, shared cells read as empty texts.
  std::vector<std::string> shared;
  if (const auto shared_text = read_zip_part_text(archive, "xl/sharedStrings.xml")) {
    if (const auto strings = parse_part(*shared_text)) {
      for_each_child_named(root_named(*strings, "sst"), "si",
                           [&](pugi::xml_node item) { shared.push_back(string_item_text(item)); });
    }
  }

  const pugi::xml_node worksheet = root_named(*sheet, "worksheet");
  if (!worksheet) return std::nullopt;
  RegisterRows rows;
  for_each_child_named(child_named(worksheet, "sheetData"), "row",
                       [&](pugi::xml_node row) { rows.push_back(read_row(row, shared)); });
  return rows;
}

}  // namespace qv::commands::fiches_anomalie
