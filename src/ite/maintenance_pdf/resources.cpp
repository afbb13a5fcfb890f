/*
 * Supplies the embedded template and maps to the PDF drawing, and turns text into glyph codes. The
 * glyph map JSON becomes a table from code point to glyph id and advance; measure_text_width walks
 * a UTF-8 string through such a table and builds the hex codes and total width in one pass. The
 * parsers report a technical cause as a plain string, whereas a character without a glyph gives a
 * validation error worded for the user.
 */
#include "ite/maintenance_pdf/resources.hpp"

#include <span>

#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "ite/embedded_files.hpp"

namespace qv::ite {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The JSON reader gives every non-negative whole number as unsigned: the signed test only meets negative ones.
bool is_whole_non_negative(const nlohmann::json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

std::string_view maintenance_template_pdf() { return embedded_file(embedded::files(), "maintenance_template.pdf"); }
std::string_view maintenance_field_map_json() { return embedded_file(embedded::files(), "maintenance_field_map.json"); }
std::string_view maintenance_glyph_map_json() { return embedded_file(embedded::files(), "maintenance_glyph_map.json"); }

// The cause goes to the log only; the returned error carries the fixed message.
AppError maintenance_pdf_error(std::string_view cause) {
  log::get("quentrovia_studio_lib::ite::maintenance_pdf")->error("Maintenance PDF: {}", cause);
  return AppError::storage(kMaintenancePdfMessage);
}

std::expected<GlyphMap, std::string> parse_glyph_map(std::string_view json) {
  auto value = qv::json::parse(json);
  if (!value) return std::unexpected("glyph map: " + value.error().message);
  if (!value->is_object()) return std::unexpected(std::string("glyph map: not an object"));
  GlyphMap out;
  for (const auto& [key, entry] : value->items()) {
    auto decoded = text::decode_utf8_at(key, 0);
    // A key must be exactly one code point: "é" in two bytes passes, while "ab" decodes with
    // length 1 against size 2 and is refused.
    if (!decoded || decoded->length != key.size()) return std::unexpected("glyph map: key « " + key + " »");
    // The order matters: shape and type are tested before the id is read as a number. The 0xFFFF
    // limit keeps the cast to 16 bits lossless.
    if (!entry.is_array() || entry.size() != 2 || !is_whole_non_negative(entry[0]) || !entry[1].is_number() ||
        entry[0].get<std::uint64_t>() > 0xFFFF) {
      return std::unexpected("glyph map: entry of « " + key + " »");
    }
    out[decoded->code] = Glyph{static_cast<std::uint16_t>(entry[0].get<std::uint64_t>()), entry[1].get<double>()};
  }
  return out;
}

const GlyphMap* shared_glyph_map() {
  // Parsed on the first call only, and a failure is kept too: every later call then returns null
  // without a retry.
  static const std::optional<GlyphMap> parsed = []() -> std::optional<GlyphMap> {
    auto m = parse_glyph_map(maintenance_glyph_map_json());
    if (!m) return std::nullopt;
    return std::move(*m);
  }();
  return parsed ? &*parsed : nullptr;
}

Result<EncodedText> measure_text_width(std::string_view s, const GlyphMap& glyphs) {
  EncodedText out;
  // Four hex digits a character at most; a reservation only.
  out.hex.reserve(s.size() * 4);
  for (std::size_t i = 0; i < s.size();) {
    auto d = text::decode_utf8_at(s, i);
    char32_t c = d ? d->code : 0xFFFD;
    // No glyph stands for U+FFFD: an invalid byte is refused below, whatever the step over it.
    i += d ? d->length : 1;
    // Tabs and line breaks take the space's glyph, so the map needs an entry for the space.
    if (text::is_white_space(c)) c = U' ';
    auto it = glyphs.find(c);
    if (it == glyphs.end()) {
      return fail(AppError::validation("Le caractère « " + text::encode_utf8(c) +
                                       " » ne peut pas être exporté dans le PDF. Remplacez-le par un caractère "
                                       "équivalent."));
    }
    const std::uint16_t id = it->second.id;
    // Highest digit first, zeros kept: id 0x2A gives "002A".
    out.hex += kHex[(id >> 12) & 0xF];
    out.hex += kHex[(id >> 8) & 0xF];
    out.hex += kHex[(id >> 4) & 0xF];
    out.hex += kHex[id & 0xF];
    // The sum stays in the map's unit, with no font size applied.
    out.width += it->second.advance;
  }
  return out;
}

std::expected<FieldMap, std::string> parse_field_map(std::string_view json) {
  auto map = reference_protocol::maintenance::read_field_map(json);
  if (!map) return std::unexpected("field map: " + map.error());
  return std::move(*map);
}

}  // namespace qv::ite
