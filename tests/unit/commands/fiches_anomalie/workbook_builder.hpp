/*
 * Assembles zip archives in memory from named parts and reads single entries back, so the cases
 * need no file on disk. `simple_workbook` wraps the rows in the minimal XML parts and hands them
 * to `zip_of`, which returns the finished bytes; `part_of` goes the other way, from bytes to the
 * text of one entry.
 */
#pragma once
// Builds small workbooks part by part for the reader's cases, with libzip.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace qv::test {

struct Part {
  std::string name;
  std::string text;
  bool stored = false;  // no compression
};

inline std::vector<std::uint8_t> zip_of(const std::vector<Part>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // `zip_close` drops the archive's reference to the buffer; this extra one keeps it alive so the
  // bytes can be read back, and the later `zip_source_free` releases it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& p : parts) {
    // The last argument 0 leaves the text owned by `parts`. libzip reads it only in `zip_close`,
    // so the parts must live until then.
    zip_source_t* data = zip_source_buffer(archive, p.text.data(), p.text.size(), 0);
    const auto index = zip_file_add(archive, p.name.c_str(), data, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), p.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
  }
  zip_close(archive);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::vector<std::uint8_t> bytes(st.size);
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// The text of one entry of an archive, or "<absent>".
inline std::string part_of(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) return "<not a zip>";
  std::string out = "<absent>";
  if (zip_file_t* f = zip_fopen(archive, name.c_str(), 0)) {
    // An entry that exists but is empty gives "", which stays distinct from "<absent>".
    out.clear();
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  // Releases the archive and its source without writing anything.
  zip_discard(archive);
  return out;
}

inline std::string workbook_xml(const std::string& sheets) {
  return R"(<?xml version="1.0"?><workbook xmlns:r="x"><sheets>)" + sheets + "</sheets></workbook>";
}

inline std::string rels_xml(const std::string& relationships) {
  return R"(<?xml version="1.0"?><Relationships>)" + relationships + "</Relationships>";
}

inline std::string sheet_xml(const std::string& rows) {
  return R"(<?xml version="1.0"?><worksheet><sheetData>)" + rows + "</sheetData></worksheet>";
}

// A one-sheet workbook whose sheet part holds `rows` and whose shared strings are `shared` (none when empty).
inline std::vector<std::uint8_t> simple_workbook(const std::string& rows, const std::string& shared = {}) {
  // The sheet is found through `rId1`: the workbook names that id and the relationship maps it to
  // the sheet's path, so the two must stay equal.
  std::vector<Part> parts = {
      {"xl/workbook.xml", workbook_xml(R"(<sheet name="Suivi FA" sheetId="1" r:id="rId1"/>)")},
      {"xl/_rels/workbook.xml.rels", rels_xml(R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)")},
      {"xl/worksheets/sheet1.xml", sheet_xml(rows)},
  };
  // This part gets no relationship entry, unlike the sheet.
  if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"});
  return zip_of(parts);
}

}  // namespace qv::test
