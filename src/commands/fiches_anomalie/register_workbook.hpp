#pragma once
// The anomaly register workbook "Suivi FA": the package writer (every XML part written as text, six deflated
// ZIP entries dated 1980-01-01 00:00:00) and the reader of the import, which finds the few elements it needs
// by fixed substrings rather than with an XML parser, so that what it reads is exactly what the export wrote.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"

namespace qv::fiches_anomalie {

using RegisterRow = std::vector<std::string>;
using RegisterRows = std::vector<RegisterRow>;

// The workbook bytes of `rows` (the first row is the header row). "Export Excel impossible." when the ZIP
// writer fails.
Result<std::vector<std::uint8_t>> write_fa_register_xlsx(const RegisterRows& rows);

// Column letters of a 0-based column index: 0 → "A", 25 → "Z", 26 → "AA".
std::string column_letters(std::size_t index);

// "&", "<", ">" and the double quote escaped, in that order; nothing else changes.
std::string xml_escape_text(std::string_view text);

// Bounds of the reader, which the workbook format itself leaves open: a part decompresses to at most
// kMaxWorkbookPartBytes (bytes actually read, whatever the archive declares), and cells past the last
// column a spreadsheet can hold (XFD, index 16383) are ignored.
inline constexpr std::size_t kMaxWorkbookPartBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxWorkbookColumns = 16384;

// The rows of the register sheet: the sheet named "Suivi FA" (trimmed, ASCII case ignored), else the first
// sheet; each row the cell texts by column. None when the bytes are not a readable workbook.
std::optional<RegisterRows> read_register_workbook(std::span<const std::uint8_t> bytes);

// The raw value of `name`="…" in a tag, found by plain text search; not unescaped.
std::optional<std::string_view> xml_attribute_value(std::string_view tag, std::string_view name);

// The six entity replacements of the workbook texts, "&amp;" last.
std::string xml_unescape_text(std::string_view text);

// The text runs of a shared string or an inline-string cell, concatenated and unescaped.
std::string xlsx_cell_text(std::string_view text);

}  // namespace qv::fiches_anomalie
