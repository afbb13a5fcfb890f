#pragma once
// The ITE maintenance PDF: for every sheet, the two template pages replayed in new content streams with the
// sheet's cell values drawn over them (blue, the readings of column L red), the first-page decorations (header
// band, bridges, strikes, fuse, CIT labels, shunt box) and annex pages for the values too long for their box;
// and the merging of several PDF files into one. Every number in a content line is written with a fixed count
// of decimals where the drawing states one, otherwise in its shortest plain form. The files are read and
// written by the PDF module, opened on first use.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/app_error.hpp"
#include "ite/maintenance_pdf/resources.hpp"
#include "protocol/ite/calculation.hpp"
#include "protocol/ite/maintenance.hpp"

namespace qv::ite {

using protocol::ite::Calculation;
using protocol::ite::IteInputs;
using protocol::ite::IteLogo;

inline constexpr std::string_view kNoSheetMessage = "Aucune zone à exporter.";

struct MaintenanceSheetData {
  Calculation calculation;
  IteInputs inputs;                 // the first reading set merged in
  std::vector<IteInputs> further;   // the reading sets after the first
};

// One document of every sheet's pages in order (the sheet's two pages, then its annex pages).
Result<std::string> render_maintenance_pdf(const std::vector<MaintenanceSheetData>& sheets, const IteLogo* logo);
// One sheet per record, without further readings or logo.
Result<std::string> render_maintenance_pdf_for_sheets(const std::vector<std::pair<Calculation, IteInputs>>& records);

// The parts of a rendering, for their tests.
std::string fixed_number(double v, int decimals);
std::string plain_number(double v);
Status place_cell_text(std::string& buffer, std::string_view text, const Field& field, const GlyphMap& glyphs);

struct TextBox {
  double x = 0, y = 0, width = 0;  // y measured down from the top edge
};
Status draw_text_line(std::string& buffer, std::string_view text, double size, const TextBox& box,
                      std::string_view colour, bool bold, const GlyphMap& glyphs);
Status draw_centred_text(std::string& buffer, std::string_view text, double size, double x1, double y1, double x2,
                         double y2, std::string_view colour, bool bold, const GlyphMap& glyphs);
Result<std::string> draw_header_band(std::string_view page0_content, std::string_view transform,
                                     const std::map<std::string, std::string>& cells,
                                     const std::optional<std::pair<std::uint32_t, std::uint32_t>>& logo_size,
                                     const GlyphMap& glyphs);
std::string draw_support_strikes(const IteInputs& inputs);
Result<std::string> draw_fuse_box(const IteInputs& inputs, const GlyphMap& glyphs);
Result<std::string> draw_cit_labels(const Calculation& calc, const GlyphMap& glyphs);
Result<std::string> draw_shunt_box(std::string_view value, const GlyphMap& glyphs);
struct Segment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
std::vector<Segment> connector_lines(const Calculation& calc);
// The annex lines of one sheet's annexed values (wrapped to 515 points at 9 points).
Result<std::vector<std::string>> annex_line_wrap(const std::vector<std::string>& texts, const GlyphMap& glyphs);

// All pages of all parts, in order, in one PDF 1.5 document. Pages keep what they inherited from their page
// tree (media box, resources, rotation): it is written on each page, and the new page tree root holds only
// Type, Kids and Count.
Result<std::string> merge_pdfs(const std::vector<std::string_view>& parts);

}  // namespace qv::ite
