// The text and drawing primitives of the NS1 request PDF: the glyph table of the product font, measuring,
// word wrapping and the content operations of a page.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/ns1/pdf.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "ite/maintenance_pdf/resources.hpp"

namespace qv::commands::ns1 {
namespace {

// Measures, wraps and encodes text with one glyph table, and records drawing as operations that
// become content-stream text at the end. for_each_char is the common walk over a text, so
// measuring, wrapping and encoding split it into the same characters. Wrapping and drawing treat a
// missing glyph differently: the first counts a width of one em, the second fails. A page stays a
// list of operations until content_stream_text writes it, which lets a caller append to it after
// layout.
std::map<char32_t, Glyph> build_glyph_table() {
  std::map<char32_t, Glyph> table;
  const auto map = nlohmann::json::parse(::qv::ite::maintenance_glyph_map_json(), nullptr, false);
  if (!map.is_object()) {
    log::event("quentrovia_studio_lib::ns1", "The embedded glyph map does not parse", spdlog::level::err);
    return table;
  }
  for (const auto& [key, value] : map.items()) {
    auto d = text::decode_utf8_at(key, 0);
    if (!d || d->length != key.size() || !value.is_array() || value.size() != 2 || !value[0].is_number_unsigned() ||
        !value[1].is_number())
      continue;
    table.emplace(d->code, Glyph{value[0].get<std::uint16_t>(), value[1].get<float>()});
  }
  return table;
}

// The characters of a text, each with its byte range; a byte that is not UTF-8 counts as U+FFFD.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  // A byte that does not decode advances by one, so the walk goes on behind it. An A, a stray byte
  // 0xFF and a B give three calls, the middle one with U+FFFD and that single byte.
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = text::decode_utf8_at(text, pos);
    const std::size_t length = d ? d->length : 1;
    f(d ? d->code : char32_t{0xFFFD}, text.substr(pos, length));
    pos += length;
  }
}

double char_width(char32_t c, double size) {
  const auto& table = glyph_width_map();
  auto it = table.find(c);
  return it == table.end() ? size : static_cast<double>(it->second.advance) * size;
}

PdfOperand real(double v) { return {PdfOperand::Kind::Real, v, {}}; }
PdfOperand name(std::string n) { return {PdfOperand::Kind::Name, 0, std::move(n)}; }

// Fixed notation is used because PDF numbers have no exponent form. 12.5 is printed as 12.5000 and
// cut to 12.5; 595 becomes 595.0000, then 595. The zeros stop at the point, so 100 keeps its own.
// A tiny negative value ends as -0 and is written as 0.
void append_real(std::string& out, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string text(buf);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  out += text;
}

}  // namespace

// The result of the first call is kept for the life of the process, even when the map did not
// parse. With an empty table, drawing a text of one character or more fails.
const std::map<char32_t, Glyph>& glyph_width_map() {
  static const std::map<char32_t, Glyph> table = build_glyph_table();
  return table;
}

// The template and glyph map shared with the ITE maintenance sheet.
std::string_view ns1_template_pdf() { return ::qv::ite::maintenance_template_pdf(); }

double text_width(std::string_view text, double size) {
  double width = 0;
  for_each_char(text, [&](char32_t c, std::string_view) { width += char_width(c, size); });
  return width;
}

double cell_text_width(std::string_view text) { return text_width(text, 8.5); }

// An empty paragraph gives one empty line, so a text ending in a line feed gets a last empty line
// and an empty text gives one line. A paragraph of white space alone gives none.
std::vector<std::string> wrap_pdf_text(std::string_view text, double width, double size) {
  std::vector<std::string> lines;
  const double blank = char_width(U' ', size);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view paragraph = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    std::string line;
    double line_width = 0;
    auto flush = [&] {
      lines.push_back(std::move(line));
      line.clear();
      line_width = 0;
    };
    // The words: maximal runs of characters that are not white space.
    std::vector<std::pair<char32_t, std::string_view>> word;
    // A word goes on the current line if the blank and the whole word fit; otherwise that line is
    // closed first.
    auto place_word = [&] {
      if (word.empty()) return;
      double word_width = 0;
      for (const auto& [c, bytes] : word) word_width += char_width(c, size);
      if (!line.empty()) {
        if (blank + line_width + word_width > width) {
          flush();
        } else {
          line.push_back(' ');
          line_width += blank;
        }
      }
      for (const auto& [c, bytes] : word) {
        const double w = char_width(c, size);
        // Cuts a word wider than the line. With a width of 10 and characters 4 wide, five
        // characters give lines of 2, 2 and 1, and the last stays open for the next word. The test
        // for a non-empty line lets a single character wider than the line through, instead of
        // adding empty lines for it.
        if (!line.empty() && line_width + w > width) flush();
        line.append(bytes);
        line_width += w;
      }
      word.clear();
    };
    for_each_char(paragraph, [&](char32_t c, std::string_view bytes) {
      if (text::is_white_space(c)) place_word();
      else word.emplace_back(c, bytes);
    });
    // The last word has no white space after it to trigger its placement.
    place_word();
    if (!line.empty() || paragraph.empty()) flush();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

Status ns1_pdf_text(PdfPage& page, double x, double y, double size, std::string_view text) {
  std::string glyphs;
  glyphs.reserve(text.size() * 2);
  const auto& table = glyph_width_map();
  std::string_view missing;
  for_each_char(text, [&](char32_t c, std::string_view bytes) {
    // The walk cannot be stopped early, so the characters after the first missing one are passed
    // over and the error names that first one.
    if (!missing.empty()) return;
    if (text::is_white_space(c)) c = U' ';
    auto it = table.find(c);
    if (it == table.end()) {
      missing = bytes;
      return;
    }
    // Glyph identifiers take two bytes, high byte first: 0x0123 is stored as 01 23. Two bytes for
    // each byte of text is therefore enough to reserve.
    glyphs.push_back(static_cast<char>(it->second.id >> 8));
    glyphs.push_back(static_cast<char>(it->second.id & 0xff));
  });
  if (!missing.empty()) return fail(AppError::validation(std::string(kMissingGlyphMessage) + std::string(missing)));
  page.push_back({"BT", {}});
  page.push_back({"Tf", {name("F1"), real(size)}});
  page.push_back({"Td", {real(x), real(y)}});
  page.push_back({"Tj", {PdfOperand{PdfOperand::Kind::Hex, 0, std::move(glyphs)}}});
  page.push_back({"ET", {}});
  return {};
}

Status ns1_pdf_colored_text(PdfPage& page, double x, double y, double size, std::string_view text, Rgb colour) {
  // Drawn on a page of its own first, so that a missing glyph leaves the caller's page without an
  // unmatched q. The closing Q restores the fill colour for the text that follows.
  PdfPage drawn;
  TRY(ns1_pdf_text(drawn, x, y, size, text));
  page.push_back({"q", {}});
  page.push_back({"rg", {real(colour.r), real(colour.g), real(colour.b)}});
  page.insert(page.end(), std::make_move_iterator(drawn.begin()), std::make_move_iterator(drawn.end()));
  page.push_back({"Q", {}});
  return {};
}

// x and y are the lower left corner, so callers that work downwards pass the top less the height.
void pdf_fill_rect(PdfPage& page, double x, double y, double width, double height, Rgb colour) {
  page.push_back({"q", {}});
  page.push_back({"rg", {real(colour.r), real(colour.g), real(colour.b)}});
  page.push_back({"re", {real(x), real(y), real(width), real(height)}});
  page.push_back({"f", {}});
  page.push_back({"Q", {}});
}

// Operands precede their operator, as PDF requires: Td with 32 and 25 is written as 32 25 Td.
// Names are copied without escaping, so they must hold plain characters only.
std::string content_stream_text(const PdfPage& page) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& operation : page) {
    for (const auto& operand : operation.operands) {
      switch (operand.kind) {
        case PdfOperand::Kind::Name:
          out += '/';
          out += operand.bytes;
          break;
        case PdfOperand::Kind::Real:
          append_real(out, operand.real);
          break;
        case PdfOperand::Kind::Hex:
          out += '<';
          for (unsigned char b : operand.bytes) {
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
          }
          out += '>';
          break;
      }
      out += ' ';
    }
    out += operation.op;
    out += '\n';
  }
  return out;
}

}  // namespace qv::commands::ns1
