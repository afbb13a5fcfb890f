#pragma once
// The anomaly register workbook "Suivi FA": the package writer (every XML part written as text, six deflated
// ZIP entries dated 1980-01-01 00:00:00, rows as tall as their wrapped texts, printed landscape with the
// header row repeated) and the reader of the import, which parses the parts with an XML parser so that a
// register saved again by any spreadsheet program (other prefixes, attribute order, shared strings, character
// references) reads as the export wrote it.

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

// The 27 columns of the register, then its origin and proposals columns.
inline constexpr std::size_t kRegisterColumnCount = 29;

// The workbook bytes of `rows` (the first row is the header row). "Export Excel impossible." when the ZIP
// writer fails.
Result<std::vector<std::uint8_t>> write_fa_register_xlsx(const RegisterRows& rows);

// Column letters of a 0-based column index: 0 → "A", 25 → "Z", 26 → "AA".
std::string column_letters(std::size_t index);

// "&", "<", ">" and the double quote as entities, a carriage return as "&#13;", the characters XML cannot
// hold (C0 controls other than tab and line feed, U+FFFE, U+FFFF) as the format's "_xHHHH_", and a text
// that looks like such an escape with its underscore escaped, so that the reader gives the text back.
std::string xml_escape_text(std::string_view text);

// Bounds of the reader, which the workbook format itself leaves open: a part decompresses to at most
// kMaxWorkbookPartBytes (bytes actually read, whatever the archive declares), and cells past the last
// column a spreadsheet can hold (XFD, index 16383) are ignored.
inline constexpr std::size_t kMaxWorkbookPartBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxWorkbookColumns = 16384;

// The rows of the register sheet: the sheet named "Suivi FA" (trimmed, ASCII case ignored), else the first
// sheet; each row the cell texts by column. None when the bytes are not a readable workbook.
std::optional<RegisterRows> read_register_workbook(std::span<const std::uint8_t> bytes);

}  // namespace qv::fiches_anomalie
