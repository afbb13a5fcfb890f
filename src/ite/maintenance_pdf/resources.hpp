#pragma once
// The embedded resources of the ITE maintenance PDF (written by scripts/ite_pdf_template.py, compiled in from
// src/ite/assets): the template PDF (two A4 pages; page 0 carries the product font "TrakSans", Liberation
// Sans Regular embedded whole, CID = glyph id), the field map (where each cell of the sheet is printed) and
// the glyph map of the product font. The NS1 request PDF uses the same template font and glyph map.
//
// Each text keeps its final line feed; the published ITE documents hash the three in this order.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "reference_protocol/procedure/maintenance_field.hpp"

namespace qv::ite {

inline constexpr std::string_view kMaintenancePdfMessage = "Impossible de préparer le PDF de maintenance.";

std::string_view maintenance_template_pdf();
std::string_view maintenance_field_map_json();
std::string_view maintenance_glyph_map_json();

// Logs "Maintenance PDF: <cause>" at level Error (target quentrovia_studio_lib::ite::maintenance_pdf) and
// answers Storage kMaintenancePdfMessage.
AppError maintenance_pdf_error(std::string_view cause);

// One glyph of the product font: its id (its CID under Identity-H) and its advance in em.
struct Glyph {
  std::uint16_t id = 0;
  double advance = 0;
};
// Characters (Unicode scalar values) to glyphs, ordered by character.
using GlyphMap = std::map<char32_t, Glyph>;

// A glyph map text; the reason when it cannot be read.
std::expected<GlyphMap, std::string> parse_glyph_map(std::string_view json);
// The embedded glyph map, read once for the process (thread-safe); null when it cannot be read.
const GlyphMap* shared_glyph_map();

// A text as glyph codes: four upper-case hexadecimal digits per character, and its width in em.
struct EncodedText {
  std::string hex;
  double width = 0;
};

// Unicode white space counts as a space; a character without glyph is Validation "Le caractère « c » ne
// peut pas être exporté dans le PDF. Remplacez-le par un caractère équivalent.".
Result<EncodedText> measure_text_width(std::string_view text, const GlyphMap& glyphs);

// One entry of the field map, read by the one reader of its records (its twelve keys, a key that is none of
// them skipped, the array form); `cell` is [left x, right x, top y, bottom y], the two y measured down from
// the top edge.
using Field = reference_protocol::maintenance::Field;
using FieldMap = reference_protocol::maintenance::FieldMap;

// A field map text; the reason when it cannot be read.
std::expected<FieldMap, std::string> parse_field_map(std::string_view json);

}  // namespace qv::ite
