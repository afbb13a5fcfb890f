#pragma once
// The NS1 request PDF: the product font's glyph table, text measuring and word wrapping, the drawing
// operations of a page, and the renderer that lays a request out on A4 pages and assembles the file on the
// shared PDF template (only its composite font "TrakSans" is kept).

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "protocol/ns1/records.hpp"

namespace qv::commands::ns1 {

struct CheckedLine;

inline constexpr std::string_view kNoColumnMessage = "Choisissez au moins une colonne PDF";
inline constexpr std::string_view kMissingGlyphMessage = "Caractère absent de la police locale : ";
inline constexpr std::string_view kTemplateUnreadableMessage = "Police PDF locale indisponible";
inline constexpr std::string_view kFontMissingMessage = "Police PDF absente";
inline constexpr std::string_view kEncodingMessage = "Encodage PDF impossible";
inline constexpr std::string_view kWritingMessage = "Génération PDF impossible";
inline constexpr std::string_view kTemplateId = "ns1-a4-6";

// A character of the font: its glyph identifier in "TrakSans" and its advance in em.
struct Glyph {
  std::uint16_t id = 0;
  float advance = 0;
};
// The shared PDF template whose font the request PDF embeds.
std::string_view ns1_template_pdf();

// The glyph table, read from the embedded glyph map once (thread-safe) and shared read-only.
const std::map<char32_t, Glyph>& glyph_width_map();

// The width of `text` at `size` points: each character's advance times the size, one em for a character
// the font lacks.
double text_width(std::string_view text, double size);
// The width at 8.5 points, which centres the cells of the quantity column.
double cell_text_width(std::string_view text);

// The lines of `text` that fit `width` at `size`: paragraphs at each line feed, words separated by one
// blank, a word wider than the line cut between characters.
std::vector<std::string> wrap_pdf_text(std::string_view text, double width, double size);

// One content operation: its operands in order, then its operator.
struct PdfOperand {
  enum class Kind { Name, Real, Hex };
  Kind kind = Kind::Real;
  double real = 0;
  std::string bytes;  // the name without its slash, or the raw bytes of the hexadecimal string
};
struct PdfOperation {
  std::string op;
  std::vector<PdfOperand> operands;
};
using PdfPage = std::vector<PdfOperation>;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// BT, /F1 size Tf, x y Td, <glyphs> Tj, ET. A character the font lacks fails with kMissingGlyphMessage and the
// character, appending nothing.
Status ns1_pdf_text(PdfPage& page, double x, double y, double size, std::string_view text);
// The same between q, the fill colour, and Q.
Status ns1_pdf_colored_text(PdfPage& page, double x, double y, double size, std::string_view text, Rgb colour);
// q, the fill colour, x y width height re, f, Q.
void pdf_fill_rect(PdfPage& page, double x, double y, double width, double height, Rgb colour);
// The operations as content-stream text, one a line.
std::string content_stream_text(const PdfPage& page);

// The table columns a request shows: the indices 0 to 6 its list holds, each once in ascending order, with
// their left edge and width on a page `page_width` wide.
struct ShownColumn {
  std::size_t index = 0;
  double x = 0;
  double width = 0;
};
std::vector<ShownColumn> shown_columns(std::span<const qv::json::Usize> columns, double page_width);

// The whole request PDF. `checked` are the line check's lines for the request, in order; `clock` gives the
// local date of the status line.
Result<std::vector<std::uint8_t>> render_ns1_request_pdf(const protocol::ns1::Request& request,
                                                         std::span<const CheckedLine> checked, bool draft,
                                                         const Clock& clock = system_clock());

}  // namespace qv::commands::ns1
