/*
 * Exercises the register workbook writer and reader, alone and against each other. The writer
 * tests turn rows into xlsx bytes, pull one part out of the archive and compare its XML as text,
 * or walk the raw ZIP headers. The reader tests go the other way: small hand-written XML parts are
 * zipped in memory and the rows that come back, or the refusal, are checked. A round-trip test
 * joins both directions. The fixtures live in memory, and the one shared between tests is handed
 * out as const.
 */
#include "commands/fiches_anomalie/register_workbook.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "workbook_builder.hpp"

namespace qv::commands::fiches_anomalie {
namespace unit_commands_fiches_anomalie_register_workbook {

namespace {

using test::part_of;
using test::simple_workbook;

// Writes the rows and hands back only the sheet's XML, so that tests can search it as plain text.
// Matches are exact: attribute order and spacing in the writer's output are part of what the tests
// hold fixed.
std::string sheet_of(const RegisterRows& rows) {
  auto bytes = write_fa_register_xlsx(rows);
  EXPECT_TRUE(bytes.has_value());
  return part_of(*bytes, "xl/worksheets/sheet1.xml");
}

// Builds a row of 27 cells, columns A to AA, with text in the first only. The other 26 stay empty
// but still count towards the row's width, which is why the filter tests expect AA as the last
// column.
RegisterRow row27(std::string first) {
  RegisterRow row(27);
  row[0] = std::move(first);
  return row;
}

// The filter range follows the rows given, while the defined name in the workbook part does not:
// three rows of 27 cells give A1:AA3 in the sheet, yet the name still reads $A$1:$AC$1.
TEST(RegisterWorkbookWriter, FilterCoversTheUsedRangeAndTheDefinedNameStaysFixed) {
  const std::string header_only = sheet_of({row27("N° FA")});
  EXPECT_NE(header_only.find(R"(<autoFilter ref="A1:AA1"/>)"), std::string::npos);
  EXPECT_NE(header_only.find(R"(<sheetData><row r="1" ht=")"), std::string::npos);

  // With no rows at all the sheet is still written: the sheet data is empty and the filter falls
  // back to the single cell A1, as a range needs at least one cell.
  const std::string empty = sheet_of({});
  EXPECT_NE(empty.find(R"(<sheetData></sheetData><autoFilter ref="A1:A1"/><pageMargins)"), std::string::npos);

  const std::string three = sheet_of({row27("h"), row27("1"), row27("2")});
  EXPECT_NE(three.find(R"(<autoFilter ref="A1:AA3"/>)"), std::string::npos);
  auto bytes = write_fa_register_xlsx({row27("h"), row27("1"), row27("2")});
  // The whole part is compared, not searched, so any added attribute or reordered element fails
  // here. Both names carry localSheetId 0, the zero-based position of the only sheet, whereas its
  // sheetId is 1.
  EXPECT_EQ(part_of(*bytes, "xl/workbook.xml"),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="Suivi FA" sheetId="1" r:id="rId1"/></sheets>)"
            R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">)"
            R"('Suivi FA'!$A$1:$AC$1</definedName>)"
            R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">'Suivi FA'!$A:$A,'Suivi FA'!$1:$1</definedName>)"
            R"(</definedNames></workbook>)");
  const std::string sheet = part_of(*bytes, "xl/worksheets/sheet1.xml");
  // The opening of the sheet is fixed up to the second column width. The pane splits below row 1
  // and its scrolling half starts at A2, which keeps the header in view.
  EXPECT_TRUE(sheet.starts_with(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/)"
      R"(spreadsheetml/2006/main"><sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" )"
      R"(activePane="bottomLeft" state="frozen"/></sheetView></sheetViews><cols><col min="1" max="1" width="8" )"
      R"(customWidth="1"/><col min="2" max="2" width="12" customWidth="1"/>)"));
  EXPECT_NE(sheet.find(R"(<col min="27" max="27" width="14" customWidth="1"/>)"), std::string::npos);
  // The closing cols tag is part of the match, which proves that column 29 (AC) is the last one
  // given a width, even though these rows stop at column 27.
  EXPECT_NE(sheet.find(R"(<col min="29" max="29" width="40" customWidth="1"/></cols>)"), std::string::npos);
  // Printed on A3 landscape, two pages wide, with the page number in the footer.
  EXPECT_TRUE(sheet.ends_with(
      R"(<pageMargins left="0.4" right="0.4" top="0.6" bottom="0.6" header="0.3" footer="0.3"/>)"
      R"(<pageSetup paperSize="8" orientation="landscape" fitToWidth="2" fitToHeight="0"/>)"
      R"(<headerFooter><oddFooter>&amp;L&amp;A&amp;RPage &amp;P / &amp;N</oddFooter></headerFooter></worksheet>)"))
      << sheet.substr(sheet.size() - 300);
}

// In column A below the header, a text becomes a numeric cell only if it is digits, with at most
// one leading plus, and fits in 32 unsigned bits: 4294967295 is a number, 4294967296 stays text.
TEST(RegisterWorkbookWriter, FirstColumnNumbersAndInlineStrings) {
  struct Case {
    std::string text;
    bool number;
  };
  // Numeric texts go out as they stand, so "012" keeps its zero and "+7" its sign inside the value
  // element. The empty text is not dropped: it still produces an inline string cell.
  const Case cases[] = {{"12", true},  {"012", true},         {"+7", true},   {"4294967295", true},
                        {"-1", false}, {"4294967296", false}, {"1 2", false}, {"", false},
                        {"+", false},  {"++1", false}};
  for (const auto& c : cases) {
    const std::string sheet = sheet_of({row27("12"), row27(c.text)});
    // The text is pasted in without escaping, which works because no case holds a character
    // special to XML. A new case with an ampersand or angle bracket would need its escaped form
    // here.
    const std::string number_cell = R"(<c r="A2" s="2"><v>)" + c.text + "</v></c>";
    const std::string inline_cell =
        R"(<c r="A2" s="2" t="inlineStr"><is><t xml:space="preserve">)" + c.text + "</t></is></c>";
    EXPECT_NE(sheet.find(c.number ? number_cell : inline_cell), std::string::npos) << c.text;
    // The header's "12" stays text, in the header style.
    EXPECT_NE(sheet.find(R"(<c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">12</t></is></c>)"),
              std::string::npos);
  }
}

// Covers the two layers of escaping: XML entities for markup characters, and the spreadsheet
// format's _xHHHH_ form for characters that XML cannot hold. The apostrophe, tab and line feed
// pass through unchanged.
TEST(RegisterWorkbookWriter, EscapesWhatXmlCannotHoldAsTheFormatDoes) {
  EXPECT_EQ(xml_escape_text("a<b & c>"), "a&lt;b &amp; c&gt;");
  EXPECT_EQ(xml_escape_text("\"x\"'"), "&quot;x&quot;'");
  // Text that already looks like an entity is escaped again, so that reading it back gives the
  // five characters typed and not a bare ampersand.
  EXPECT_EQ(xml_escape_text("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape_text("l1\nl2\tt"), "l1\nl2\tt");
  // Characters XML 1.0 cannot carry, in the format's own escape; a carriage return as a reference.
  EXPECT_EQ(xml_escape_text("a\vb\x01\x1f"), "a_x000B_b_x0001__x001F_");
  // An XML parser turns a raw CR LF pair into a single LF. Only the character reference keeps the
  // carriage return through a later read; the line feed can stay raw.
  EXPECT_EQ(xml_escape_text("r\r\n"), "r&#13;\n");
  // These three bytes are the UTF-8 form of U+FFFE, a code point XML 1.0 excludes although it
  // encodes without trouble.
  EXPECT_EQ(xml_escape_text("\xEF\xBF\xBE"), "_xFFFE_");
  // A text that looks like the escape keeps its underscore; a lone "_x" is plain text.
  EXPECT_EQ(xml_escape_text("_x0041_ _x12"), "_x005F_x0041_ _x12");
  // A one-cell row is enough here. The line feed must reach the sheet as a real line break, not as
  // an escape.
  const std::string sheet = sheet_of({RegisterRow{"Poste\nCentre"}});
  EXPECT_NE(sheet.find(">Poste\nCentre</t>"), std::string::npos);
}

TEST(RegisterWorkbookWriter, ColumnLetters) {
  // Indexes count from zero, and the letters have no zero digit, so each length starts over at A:
  // 25 is Z, 26 is AA, and after the 26 + 676 = 702 names of one or two letters, index 702 is AAA.
  // 16383 is XFD, the last column of a sheet.
  const std::pair<std::size_t, std::string> cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"},
                                                        {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(column_letters(index), letters) << index;
}

// Reads the little-endian field at `at`.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
  // Four bytes is the widest field that fits the result. The caller must make sure the field lies
  // inside the buffer, since the indexing is unchecked.
  std::uint32_t v = 0;
  // Runs from the highest byte down, so the bytes 50 4B 05 06 give 0x06054b50. The index is signed
  // because the loop ends by going below zero.
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Reads the archive's headers by their fixed ZIP offsets instead of through a library, so that
// fields a library would hide, such as time stamps and extra fields, can be checked.
TEST(RegisterWorkbookWriter, SixDeflatedEntriesOfTheFirstDosDateWithoutExtensions) {
  const RegisterRows rows = {row27("N° FA"), row27("1")};
  auto first = write_fa_register_xlsx(rows);
  auto second = write_fa_register_xlsx(rows);
  // The checks below dereference both results, so the test must stop here if either write failed.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);  // no clock, no randomness

  const auto& b = *first;
  // End of central directory, then each central header.
  ASSERT_GE(b.size(), 22u);
  // The end record is 22 bytes long when it has no comment, so it must start exactly 22 bytes
  // before the end. Finding its signature there rules out trailing data.
  const std::size_t eocd = b.size() - 22;
  ASSERT_EQ(le(b, eocd, 4), 0x06054b50u) << "no archive comment, no ZIP64 record";
  EXPECT_EQ(le(b, eocd + 10, 2), 6u);
  // Offset 16 of the end record holds the position of the first central header; offset 10, checked
  // above, holds the number of entries.
  std::size_t at = le(b, eocd + 16, 4);
  const char* names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                         "xl/styles.xml", "xl/worksheets/sheet1.xml"};
  // The names are matched in sequence while the position moves along the central directory, so the
  // order of the entries is fixed as well as their names.
  for (const char* name : names) {
    // A wrong signature means the position is off, and every later field would be read from the
    // wrong place; hence a fatal check and not a plain expectation.
    ASSERT_EQ(le(b, at, 4), 0x02014b50u);
    EXPECT_EQ(le(b, at + 10, 2), 8u) << name << ": deflate";
    EXPECT_EQ(le(b, at + 12, 2), 0u) << name << ": 00:00:00";
    // A DOS date packs years since 1980, month and day into 7, 4 and 5 bits. 0x21 is 0000000 0001
    // 00001: year 0, month 1, day 1.
    EXPECT_EQ(le(b, at + 14, 2), 0x21u) << name << ": 1980-01-01";
    const std::size_t name_len = le(b, at + 28, 2);
    const std::size_t extra_len = le(b, at + 30, 2);
    const std::size_t comment_len = le(b, at + 32, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 46]), name_len), name);
    EXPECT_EQ(extra_len, 0u) << name << ": no extra field (no ZIP64, no time stamps)";
    // Offset 42 of the central header points back to the entry's local header. That header has its
    // own extra field length, which can differ from the central one and is therefore checked
    // separately.
    const std::size_t local = le(b, at + 42, 4);
    ASSERT_EQ(le(b, local, 4), 0x04034b50u);
    EXPECT_EQ(le(b, local + 28, 2), 0u) << name << ": no extra field in the local header";
    // A central header has 46 fixed bytes followed by the name, the extra field and the comment.
    // Skipping all four lengths lands on the next signature.
    at += 46 + name_len + extra_len + comment_len;
  }
}

// Rows must come back identical, including their width: the first row has text in three cells
// only, yet 27 must return, so trailing empty cells have to survive the trip.
TEST(RegisterWorkbookRoundTrip, TheReaderGivesBackWhatTheWriterWrote) {
  // The "12" below the header is stored as a numeric cell and must still come back as the same
  // text.
  RegisterRows rows = {row27("N° FA"), row27("12"), row27("")};
  rows[0][1] = "Statut";
  rows[0][2] = "Poste\nCentre";
  rows[1][10] = "a<b & \"c\" 'd' &amp;";
  // Gathers the characters that need special care: the carriage return, control characters in the
  // format's escape, and a literal _x0041_, which must not come back as the letter A.
  rows[1][11] = "tab\there, CR\r\nLF, vertical\vtab, \x01, _x0041_ and _x";
  rows[1][12] = "≥ 100 MΩ – Čapek";
  // Index 26 is column AA, the last cell of the row, with only empty cells before it.
  rows[2][26] = "dernière colonne";
  auto bytes = write_fa_register_xlsx(rows);
  ASSERT_TRUE(bytes);
  auto read = read_register_workbook(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, rows);
}

TEST(RegisterWorkbookReader, ChoosesTheSheetAndFindsItsPart) {
  using test::Part;
  // Only sheet2.xml gets this row, while sheet1.xml is empty. The number of rows read therefore
  // tells which part was opened.
  const std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>)";
  const auto two_sheets = [&](const std::string& sheets, const std::string& rels) {
    return test::zip_of({{"xl/workbook.xml", test::workbook_xml(sheets)},
                         {"xl/_rels/workbook.xml.rels", test::rels_xml(rels)},
                         {"xl/worksheets/sheet1.xml", test::sheet_xml("")},
                         {"xl/worksheets/sheet2.xml", test::sheet_xml(rows)}});
  };
  struct Case {
    const char* what;
    std::string sheets;
    std::string rels;
    bool reads_second;
  };
  // Names are compared without case or surrounding spaces, and failing a match the first listed
  // sheet is used. First means the order in the workbook, not the part's file name: in the second
  // case Feuil1 leads to sheet2.xml through rId2. Targets may be relative to xl or absolute from
  // the archive root.
  const Case cases[] = {
      {"named with spaces and other case",
       R"(<sheet name="Feuil1" r:id="rId1"/><sheet name=" SUIVI FA " r:id="rId2"/>)",
       R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/>)",
       true},
      {"no register sheet: the first",
       R"(<sheet name="Feuil1" r:id="rId2"/><sheet name="Autre" r:id="rId1"/>)",
       R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Target="worksheets/sheet2.xml"/>)",
       true},
      {"a named sheet without id is passed over",
       R"(<sheet name="Suivi FA"/><sheet name="suivi fa" r:id="rId1"/>)",
       R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)", false},
  };
  for (const auto& c : cases) {
    auto read = read_register_workbook(two_sheets(c.sheets, c.rels));
    ASSERT_TRUE(read) << c.what;
    // In the third case the first "Suivi FA" has no relationship id, so the search goes on to
    // "suivi fa", whose part is the empty sheet1.xml: a successful read of zero rows, not a
    // refusal.
    EXPECT_EQ(read->size(), c.reads_second ? 1u : 0u) << c.what;
  }
}

// A refusal is an empty result, distinct from a readable register without rows. The cases break
// one link after another in the chain from archive to workbook, relationship and sheet part.
TEST(RegisterWorkbookReader, RefusesWhatIsNoWorkbook) {
  const std::string sheet = test::sheet_xml("");
  const std::string rel = R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const std::string text = "PK but not a zip";
  // The fallback to the first sheet does not move on: if that sheet has no id, a usable second one
  // does not help. Likewise, when the first relationship with the wanted id has no target, a later
  // one with the same id and a good target does not rescue the read.
  const Case cases[] = {
      {"not a zip", {text.begin(), text.end()}},
      {"no workbook part",
       test::zip_of({{"xl/_rels/workbook.xml.rels", test::rels_xml(rel)}, {"xl/worksheets/sheet1.xml", sheet}})},
      {"no relationships part",
       test::zip_of({{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId1"/>)")},
                     {"xl/worksheets/sheet1.xml", sheet}})},
      {"first sheet without id",
       test::zip_of({{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a"/><sheet name="b" r:id="rId1"/>)")},
                     {"xl/_rels/workbook.xml.rels", test::rels_xml(rel)},
                     {"xl/worksheets/sheet1.xml", sheet}})},
      {"no sheets", test::zip_of({{"xl/workbook.xml", test::workbook_xml("")},
                                  {"xl/_rels/workbook.xml.rels", test::rels_xml(rel)}})},
      {"no matching relationship",
       test::zip_of({{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId9"/>)")},
                     {"xl/_rels/workbook.xml.rels", test::rels_xml(rel)},
                     {"xl/worksheets/sheet1.xml", sheet}})},
      {"relationship without target",
       test::zip_of({{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId1"/>)")},
                     {"xl/_rels/workbook.xml.rels", test::rels_xml(R"(<Relationship Id="rId1"/>)" + rel)},
                     {"xl/worksheets/sheet1.xml", sheet}})},
      {"sheet part absent",
       test::zip_of({{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId1"/>)")},
                     {"xl/_rels/workbook.xml.rels", test::rels_xml(rel)}})},
      {"sheet part not UTF-8",
       test::zip_of({{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId1"/>)")},
                     {"xl/_rels/workbook.xml.rels", test::rels_xml(rel)},
                     {"xl/worksheets/sheet1.xml", "<row \xff"}})},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_register_workbook(c.bytes)) << c.what;
}

TEST(RegisterWorkbookReader, CellValues) {
  struct Case {
    const char* what;
    std::string rows;
    std::string shared;
    // Rows may differ in width: each is as long as its last cell requires, and no padding to a
    // common width is expected.
    RegisterRows expected;
  };
  // Shared string indexes count from zero and accept a plus sign: 1 gives "deux runs", +0 gives
  // "zéro", and 7, past the end, gives an empty text without failing the read. Entities are
  // decoded once, so &amp;lt; becomes the text &lt; and not an angle bracket.
  const Case cases[] = {
      {"shared strings, rich text runs joined",
       R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>+0</v></c><c r="C1" t="s"><v>7</v></c></row>)",
       R"(<si><t>zéro</t></si><si><r><t>deux </t></r><r><rPr/><t xml:space="preserve">runs</t></r></si>)",
       {{"deux runs", "zéro", ""}}},
      {"no shared-strings part: empty texts", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", "", {{""}}},
      {"sparse cells and a self-closing cell",
       R"(<row r="1"><c r="A1"><v>1</v></c><c r="C1"><v>3</v></c></row><row r="2"><c r="B2"/></row>)", "",
       {{"1", "", "3"}, {"", ""}}},
      {"entities: &amp; last, line feed", R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&amp;lt;&#10;x</t></is></c></row>)",
       "", {{"&lt;\nx"}}},
      {"a self-closing row keeps later rows in place",
       R"(<row r="1"/><row r="2"><c r="a2" t="str"><v>f</v></c></row>)", "", {{}, {"f"}}},
      {"a later cell of the same column wins, a cell without reference follows the previous one, a reference "
       "without letters is skipped",
       R"(<row r="1"><c r="A1"><v>1</v></c><c t="n"><v>9</v></c><c r="A1"><v>2</v></c><c r="11"><v>3</v></c></row>)",
       "", {{"2", "9"}}},
  };
  // Trace of the last case: A1 takes 1, the cell without reference goes to B and takes 9, the
  // second A1 replaces 1 with 2, and "11" names no column, so its 3 is dropped. The result is 2,
  // 9.
  for (const auto& c : cases) {
    auto read = read_register_workbook(simple_workbook(c.rows, c.shared));
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(*read, c.expected) << c.what;
  }
}

// What spreadsheet programs write when they save the register again: another prefix for the main namespace,
// attributes in another order, character references, shared strings with phonetic runs and CDATA, the
// format's escapes, a sheet relationship bound to any prefix.
TEST(RegisterWorkbookReader, ReadsWorkbooksAsSpreadsheetProgramsSaveThem) {
  const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The register is the second sheet, and its name matches only once &#32; is decoded to a space.
  // Elements have to be recognised by namespace or local name, since the x: prefix is the file's
  // own choice.
  const std::string workbook = R"(<?xml version="1.0" encoding="UTF-8"?><x:workbook xmlns:x=")" + main_ns +
                               R"(" xmlns:rel=")" + rel_ns + R"("><x:sheets>)"
                               R"(<x:sheet rel:id="rId7" sheetId="1" name="Feuil1"/>)"
                               R"(<x:sheet sheetId="2" rel:id="rId8" name="Suivi&#32;FA"/></x:sheets></x:workbook>)";
  // The target of rId8 has to be normalised: "./worksheets/../worksheets/sheet2.xml" must resolve
  // to the archive entry xl/worksheets/sheet2.xml.
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Target="worksheets/sheet1.xml" Id="rId7" Type="t"/>)"
      R"(<Relationship Type="t" Target="./worksheets/../worksheets/sheet2.xml" Id="rId8"/></Relationships>)";
  // Indexes 0 to 4 in order. In the second string the runs join to "Statut" while the phonetic
  // text in rPh is left out. In the last, _x005F_ gives an underscore that must not be combined
  // with the following x0041_ and decoded again.
  const std::string shared = R"(<sst xmlns=")" + main_ns + R"(" count="4">)"
                             R"(<si><t>N&#176; FA</t></si>)"
                             R"(<si><r><t>Sta</t></r><r><rPr><b/></rPr><t>tut</t></r><rPh sb="0" eb="1"><t>ふ</t></rPh></si>)"
                             R"(<si><t xml:space="preserve">a&#9;b &amp;&#10;c</t></si>)"
                             R"(<si><t><![CDATA[<pas> une balise]]></t></si>)"
                             R"(<si><t>ligne_x000D__x000A_suite _x005F_x0041_</t></si></sst>)";
  // The first row announces spans 1:3 but holds two cells, and two are expected: width comes from
  // the cells. The boolean cell F2 yields its stored "1", not a word such as TRUE.
  const std::string sheet = R"(<worksheet xmlns=")" + main_ns + R"("><sheetData>)"
                            R"(<row spans="1:3" r="1"><c t="s" s="1" r="A1"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                            R"(<row r="2"><c r="A2" s="2"><v>12</v></c><c t="s" r="B2"><v>2</v></c>)"
                            R"(<c r="C2" t="s"><v>3</v></c><c r="D2" t="s"><v>4</v></c>)"
                            R"(<c r="E2" t="inlineStr"><is><t>&#x3A9; &#8805;</t></is></c><c r="F2" t="b"><v>1</v></c></row>)"
                            R"(</sheetData></worksheet>)";
  const auto bytes = test::zip_of({{"xl/workbook.xml", workbook},
                                   {"xl/_rels/workbook.xml.rels", rels},
                                   {"xl/sharedStrings.xml", shared},
                                   {"xl/worksheets/sheet1.xml", test::sheet_xml("")},
                                   {"xl/worksheets/sheet2.xml", sheet}});
  auto read = read_register_workbook(bytes);
  ASSERT_TRUE(read);
  const RegisterRows expected = {{"N° FA", "Statut"},
                                 {"12", "a\tb &\nc", "<pas> une balise", "ligne\r\nsuite _x0041_", "Ω ≥", "1"}};
  EXPECT_EQ(*read, expected);
}

// The workbook and relationship parts are sound in both archives, so the outcome depends on the
// sheet part alone.
TEST(RegisterWorkbookReader, RefusesPartsThatAreNotXmlAndExpandsNoEntity) {
  // A part that is not well-formed is no workbook.
  EXPECT_FALSE(read_register_workbook(test::zip_of(
      {{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId1"/>)")},
       {"xl/_rels/workbook.xml.rels", test::rels_xml(R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)")},
       {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c></row></sheetData></worksheet>"}})));
  // A document type declaration is skipped, its entities never expanded: the cell reads as no text of them.
  auto read = read_register_workbook(test::zip_of(
      {{"xl/workbook.xml", test::workbook_xml(R"(<sheet name="a" r:id="rId1"/>)")},
       {"xl/_rels/workbook.xml.rels", test::rels_xml(R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)")},
       {"xl/worksheets/sheet1.xml",
        R"(<!DOCTYPE w [<!ENTITY big "aaaaaaaaaaaaaaaa">]><worksheet><sheetData><row>)"
        R"(<c r="A1" t="inlineStr"><is><t>&big;</t></is></c></row></sheetData></worksheet>)"}}));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  ASSERT_FALSE((*read)[0].empty());
  // Only the absence of the entity's replacement text is required; what the cell holds instead is
  // left open. The checks before this one make the indexing valid.
  EXPECT_EQ((*read)[0][0].find("aaaa"), std::string::npos);
}

// One row, then blanks past the bound of a part: about 256 KiB once deflated.
const std::vector<std::uint8_t>& inflating_workbook() {
  // Built once, on first use, and shared by the tests that need it, since filling and deflating
  // the large part is costly. Callers get a const reference and must copy before changing bytes.
  static const std::vector<std::uint8_t> bytes = [] {
    std::string huge = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
    // The added blanks are legal between XML elements, so the sheet's size is what makes it
    // unacceptable, not its syntax.
    huge.resize(kMaxWorkbookPartBytes + 4096, ' ');
    return simple_workbook(huge);
  }();
  return bytes;
}

TEST(RegisterWorkbookReader, BoundsColumnsAndInflatedSize) {
  // XFD is the last column a sheet holds; XFE and absurd letter runs are ignored.
  auto read = read_register_workbook(simple_workbook(
      R"(<row r="1"><c r="XFD1"><v>last</v></c><c r="XFE1"><v>past</v></c><c r="AAAAAAAAAAAAAAAAAAAAAAAA1"><v>x</v></c></row>)"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  // XFD has index 16383, so the row grows to 16384 cells, with empty texts before the last. A
  // larger size would mean that XFE or the long letter run had widened the row.
  EXPECT_EQ((*read)[0].size(), 16384u);
  EXPECT_EQ((*read)[0].back(), "last");

  // A sheet that inflates past the part bound is refused, not read into memory.
  EXPECT_FALSE(read_register_workbook(inflating_workbook()));
}

TEST(RegisterWorkbookReader, ASheetLyingAboutItsSizeIsStillBounded) {
  // Takes a copy, because the patching below must not reach the archive shared with the other
  // test.
  auto bytes = inflating_workbook();
  // Declare 16 bytes for every entry, in the local and central headers.
  for (std::size_t i = 0; i + 30 < bytes.size(); ++i) {
    if (le(bytes, i, 4) == 0x04034b50u) {
      // The uncompressed size is at offset 22 of a local header, little-endian, so 16 is stored as
      // 16, 0, 0, 0. The compressed size and the CRC keep their true values.
      bytes[i + 22] = 16, bytes[i + 23] = bytes[i + 24] = bytes[i + 25] = 0;
    } else if (le(bytes, i, 4) == 0x02014b50u) {
      // The same field sits two bytes later, at offset 24, in a central header.
      bytes[i + 24] = 16, bytes[i + 25] = bytes[i + 26] = bytes[i + 27] = 0;
    }
  }
  // A part that inflates to more than it declares is damaged: refused, never read as an empty register.
  EXPECT_FALSE(read_register_workbook(bytes));
  // The same lie on a small sheet changes nothing: the reader goes by what it inflates (checked against the
  // entry's CRC), so the rows come out whole, never cut to the declared size nor read as an empty register.
  auto small = simple_workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)");
  // Confirms that the archive reads before it is altered, so that the result further down can be
  // put down to the changed sizes alone.
  ASSERT_TRUE(read_register_workbook(small));
  for (std::size_t i = 0; i + 30 < small.size(); ++i) {
    if (le(small, i, 4) == 0x04034b50u) {
      small[i + 22] = 16, small[i + 23] = small[i + 24] = small[i + 25] = 0;
    } else if (le(small, i, 4) == 0x02014b50u) {
      small[i + 24] = 16, small[i + 25] = small[i + 26] = small[i + 27] = 0;
    }
  }
  auto read = read_register_workbook(small);
  ASSERT_TRUE(read);
  // Both rows are needed for a match: the sheet's XML is far longer than 16 bytes, so a reader
  // that stopped at the declared size could not return them.
  EXPECT_EQ(*read, (RegisterRows{{"1"}, {"2"}}));
}

}  // namespace
}  // namespace unit_commands_fiches_anomalie_register_workbook
}  // namespace qv::commands::fiches_anomalie
