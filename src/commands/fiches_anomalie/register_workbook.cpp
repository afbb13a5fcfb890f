#include "commands/fiches_anomalie/register_workbook.hpp"

#include <array>
#include <charconv>
#include <memory>

#include <zip.h>

#include "domain/text.hpp"
#include "platform/zip_package.hpp"

namespace qv::fiches_anomalie {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kOfficeRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

constexpr std::array<int, 27> kColumnWidths = {8,  12, 12, 12, 24, 24, 18, 6,  12, 10, 60, 40, 22, 18,
                                               14, 18, 14, 12, 12, 12, 16, 30, 50, 24, 20, 16, 14};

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

std::string sheet_part(const RegisterRows& rows) {
  std::string out(kDeclaration);
  out += cat({R"(<worksheet xmlns=")", kMainNs, R"(">)"});
  out += R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" )"
         R"(state="frozen"/></sheetView></sheetViews><cols>)";
  for (std::size_t n = 1; n <= kColumnWidths.size(); ++n) {
    const std::string num = std::to_string(n);
    out += cat({R"(<col min=")", num, R"(" max=")", num, R"(" width=")", std::to_string(kColumnWidths[n - 1]),
                R"(" customWidth="1"/>)"});
  }
  out += "</cols><sheetData>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string row_number = std::to_string(r + 1);
    const std::string_view style = r == 0 ? "1" : "2";
    out += cat({R"(<row r=")", row_number, R"(">)"});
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
  out += cat({R"(</sheetData><autoFilter ref="A1:)", column_letters(last_column), std::to_string(last_row),
              R"("/></worksheet>)"});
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
              R"('Suivi FA'!$A$1:$AA$1</definedName></definedNames></workbook>)"});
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
              R"(</cellXfs></styleSheet>)"});
}

struct ArchiveDiscarder {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::optional<std::vector<std::uint8_t>> zip_parts(const std::array<std::pair<std::string_view, std::string>, 6>& parts) {
  std::vector<platform::ZipEntry> entries;
  entries.reserve(parts.size());
  for (const auto& [name, text] : parts) entries.push_back({std::string(name), text});
  auto bytes = platform::write_zip_entries(entries);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// --- Reader ---

struct ReadArchive {
  std::unique_ptr<zip_t, ArchiveDiscarder> archive;
};

std::optional<ReadArchive> open_archive(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return std::nullopt;
  }
  return ReadArchive{std::move(archive)};
}

// Returns the part, or none when absent, unreadable, over the bound or not UTF-8. The bound counts the bytes
// actually inflated, never the size the archive declares.
std::optional<std::string> read_zip_part_text(zip_t* archive, std::string_view name) {
  zip_int64_t index = zip_name_locate(archive, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!entry) return std::nullopt;
  std::string content;
  std::array<char, 65536> buffer{};
  while (true) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (content.size() + static_cast<std::size_t>(got) > kMaxWorkbookPartBytes) return std::nullopt;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (!text::is_valid_utf8(content)) return std::nullopt;
  return content;
}

// The pieces of `text` after each occurrence of `marker`, each up to the next occurrence or the end.
template <typename F>
void for_each_piece(std::string_view text, std::string_view marker, F&& f) {
  std::size_t at = text.find(marker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + marker.size();
    const std::size_t next = text.find(marker, start);
    f(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    at = next;
  }
}

std::string_view cut_before(std::string_view text, std::string_view end) {
  const std::size_t at = text.find(end);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Text between the first "<v>" and the next "</v>"; none without "<v>".
std::optional<std::string_view> v_content(std::string_view content) {
  const std::size_t open = content.find("<v>");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + 3;
  const std::size_t close = content.find("</v>", start);
  return content.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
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

RegisterRow read_row(std::string_view row, const std::vector<std::string>& shared) {
  RegisterRow cells;
  for_each_piece(row, "<c ", [&](std::string_view piece) {
    const std::size_t gt = piece.find('>');
    const std::string_view tag = gt == std::string_view::npos ? piece : piece.substr(0, gt);
    const std::string_view content = gt == std::string_view::npos ? std::string_view{} : piece.substr(gt + 1);
    const auto ref = xml_attribute_value(tag, "r");
    if (!ref) return;
    // A cell without a column letter, or past the last column a sheet can hold, is skipped.
    const auto column = reference_column(*ref);
    if (!column) return;
    std::string value;
    if (tag.find(R"(t="s")") != std::string_view::npos) {
      if (auto v = v_content(content)) {
        if (auto index = read_index(*v); index && *index < shared.size()) value = shared[*index];
      }
    } else if (tag.find(R"(t="inlineStr")") != std::string_view::npos) {
      value = xlsx_cell_text(content);
    } else if (auto v = v_content(content)) {
      value = xml_unescape_text(*v);
    }
    if (cells.size() <= *column) cells.resize(*column + 1);
    cells[*column] = std::move(value);
  });
  return cells;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(from, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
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
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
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

std::optional<std::string_view> xml_attribute_value(std::string_view tag, std::string_view name) {
  const std::string needle = std::string(name) + "=\"";
  const std::size_t at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + needle.size();
  const std::size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return tag.substr(start, end - start);
}

std::string xml_unescape_text(std::string_view text) {
  std::string out(text);
  if (out.find('&') == std::string::npos) return out;
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&#10;", "\n");
  replace_all(out, "&amp;", "&");
  return out;
}

std::string xlsx_cell_text(std::string_view text) {
  std::string out;
  for_each_piece(text, "<t", [&](std::string_view piece) {
    const std::size_t gt = piece.find('>');
    if (gt == std::string_view::npos) return;
    const std::string_view rest = piece.substr(gt + 1);
    const std::size_t end = rest.find("</t>");
    if (end == std::string_view::npos) return;
    out += xml_unescape_text(rest.substr(0, end));
  });
  return out;
}

std::optional<RegisterRows> read_register_workbook(std::span<const std::uint8_t> bytes) {
  auto opened = open_archive(bytes);
  if (!opened) return std::nullopt;
  zip_t* archive = opened->archive.get();
  const auto workbook = read_zip_part_text(archive, "xl/workbook.xml");
  const auto rels = read_zip_part_text(archive, "xl/_rels/workbook.xml.rels");
  if (!workbook || !rels) return std::nullopt;
  const std::string shared_text = read_zip_part_text(archive, "xl/sharedStrings.xml").value_or(std::string{});

  std::optional<std::string> chosen_id;
  std::optional<std::string> first_id;
  bool first_seen = false;
  for_each_piece(*workbook, "<sheet ", [&](std::string_view element) {
    if (chosen_id) return;
    const auto id = xml_attribute_value(element, "r:id");
    if (!first_seen) {
      first_seen = true;
      if (id) first_id = std::string(*id);
    }
    const auto name = xml_attribute_value(element, "name");
    if (name && id) {
      const std::string unescaped = xml_unescape_text(*name);
      if (equals_ignoring_ascii_case(text::trim_white_space(unescaped), "Suivi FA")) chosen_id = std::string(*id);
    }
  });
  if (!chosen_id) chosen_id = first_id;
  if (!chosen_id) return std::nullopt;

  // The first relationship with that Id decides; without a Target it is as bad as none.
  std::optional<std::string> target;
  bool matched = false;
  for_each_piece(*rels, "<Relationship ", [&](std::string_view element) {
    if (matched) return;
    const auto id = xml_attribute_value(element, "Id");
    if (!id || *id != *chosen_id) return;
    matched = true;
    if (auto t = xml_attribute_value(element, "Target")) target = std::string(*t);
  });
  if (!target) return std::nullopt;
  const std::string part = target->starts_with('/') ? target->substr(1) : "xl/" + *target;
  const auto sheet = read_zip_part_text(archive, part);
  if (!sheet) return std::nullopt;

  std::vector<std::string> shared;
  for_each_piece(shared_text, "<si>", [&](std::string_view piece) {
    shared.push_back(xlsx_cell_text(cut_before(piece, "</si>")));
  });

  RegisterRows rows;
  for_each_piece(*sheet, "<row ", [&](std::string_view piece) {
    rows.push_back(read_row(cut_before(piece, "</row>"), shared));
  });
  return rows;
}

}  // namespace qv::fiches_anomalie
