/*
 * Writes the maintenance PDF as content streams laid over the pages of an embedded template.
 * render_maintenance_pdf hands the sheets to render, which computes each sheet's cells, moves
 * texts that cannot fit to annex pages, and has page_stream build one stream per template page. On
 * the first page the draw_ functions then add the header band, strikes, fuse, labels and shunt
 * box. Text widths are measured for a size of 1 and multiplied by the size in use. Streams count y
 * up from the page's bottom while many box tables count down from its top, hence the repeated 842
 * - y.
 */
#include "ite/maintenance_pdf/render.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>

#include "domain/text.hpp"
#include "platform/pdf/pdf_service.hpp"
#include "protocol/ite/descriptor.hpp"

namespace qv::ite {
namespace {

using protocol::ite::Support;

// Red, green and blue parts, put as they stand before an rg or RG operator.
constexpr std::string_view kBlue = "0.180392 0.458824 0.713725";
constexpr std::string_view kGrey = "0.42 0.47 0.52";
constexpr std::string_view kBlack = "0 0 0";
// Moves page 0 down by 24 points and leaves its q open: whoever writes it also writes the closing
// Q.
constexpr std::string_view kPage0Prefix = "q 1 0 0 1 0 -24 cm\n";
// cell_focus_rect repeats these numbers, and maintenance_field_layout the column step below:
// change them together or the highlights drift from the print.
constexpr double kPage0Scale = 1.035, kPage0Dx = -3.1, kPage0Dy = -44.75;
constexpr double kColumnStep = 13.5;
// Lines go down from y 755 in steps of 14, so the last of the 49 sits at 755 - 14 * 48 = 83.
constexpr std::size_t kAnnexLinesPerPage = 49;
// Written by draw_header_band. page_stream skips them on page 0, or they would be in the stream
// twice.
constexpr const char* kHeaderCells[] = {"I4", "R4", "AE4", "I5", "I9", "X9", "AF9", "N10", "AH10", "R11", "AA11",
                                        "AB11", "O12"};

std::string transform(double s, double dx, double dy) {
  return "q " + plain_number(s) + " 0 0 " + plain_number(s) + " " + plain_number(dx) + " " + plain_number(dy) + " cm\n";
}

// The prefix and the transform each open one q on every page, page 0 or not, so page_stream can
// end them all with the same two Q.
std::string page_prefix(std::size_t page) { return page == 0 ? std::string(kPage0Prefix) : std::string("q\n"); }
std::string page_transform(std::size_t page) {
  return page == 0 ? transform(kPage0Scale, kPage0Dx, kPage0Dy) : transform(1, 0, 0);
}

// Gives the closed path alone, counter-clockwise from the bottom left; the caller adds f or S to
// paint it. Each corner is a curve whose handles are 0.5523 of the radius, the usual approximation
// of a quarter circle: 3.314 points for a radius of 6.
std::string rounded_rect(double x0, double y0, double x1, double y1, double r) {
  const double k = 0.5523 * r;
  auto f = [](double v) { return fixed_number(v, 3); };
  std::string s;
  s += f(x0 + r) + " " + f(y0) + " m ";
  s += f(x1 - r) + " " + f(y0) + " l ";
  s += f(x1 - r + k) + " " + f(y0) + " " + f(x1) + " " + f(y0 + r - k) + " " + f(x1) + " " + f(y0 + r) + " c ";
  s += f(x1) + " " + f(y1 - r) + " l ";
  s += f(x1) + " " + f(y1 - r + k) + " " + f(x1 - r + k) + " " + f(y1) + " " + f(x1 - r) + " " + f(y1) + " c ";
  s += f(x0 + r) + " " + f(y1) + " l ";
  s += f(x0 + r - k) + " " + f(y1) + " " + f(x0) + " " + f(y1 - r + k) + " " + f(x0) + " " + f(y1 - r) + " c ";
  s += f(x0) + " " + f(y0 + r) + " l ";
  s += f(x0) + " " + f(y0 + r - k) + " " + f(x0 + r - k) + " " + f(y0) + " " + f(x0 + r) + " " + f(y0) + " c h\n";
  return s;
}

// Moves the origin by (a, b), then clips to the rectangle at (c, d), e wide and g high. As the
// move comes first, the clip is counted in moved coordinates: 14.5, 56 with 33, 729 opens a window
// at 47.5, 785. The q stays open for the caller to close.
std::string clip_line(double a, double b, double c, double d, double e, double g) {
  return "q 1 0 0 1 " + plain_number(a) + " " + plain_number(b) + " cm " + plain_number(c) + " " + fixed_number(d, 3) +
         " " + plain_number(e) + " " + plain_number(g) + " re W n\n";
}

std::string cell_or_empty(const std::map<std::string, std::string>& cells, const std::string& name) {
  auto it = cells.find(name);
  return it == cells.end() ? std::string() : it->second;
}

// The template marks each box "à compléter" just above its top edge, so a box stacked under another puts its mark
// inside the one above: a box that holds a value loses the marks that fall in it before the value is drawn.
struct TemplateBox {
  // As the template's re operator gives them: a corner, then width and height, with y counting up
  // from the bottom.
  double x, y, w, h;
};

// The `count` numbers that end `words` (space-separated), or nothing when one of them is not a number.
std::optional<std::vector<double>> last_numbers(std::string_view words, std::size_t count) {
  std::vector<double> out(count);
  for (std::size_t k = count; k > 0; --k) {
    // Reads from the last word backwards. Each number needs a space before it, so "1 2" holds only
    // one that can be read and asking for two gives nothing.
    const std::size_t space = words.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = words.substr(space + 1);
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out[k - 1]);
    if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
    words = words.substr(0, space);
  }
  return out;
}

// Goes through the template's lines twice: first to collect the boxes, then, once the boxes
// holding a value are known, to copy every line except the marks inside those boxes. It relies on
// the template writing each box and each mark on a line of its own. Kept lines are copied with
// their line ends, so the rest of the content stays as it was.
Result<std::string> without_covered_marks(std::string_view content, std::size_t page,
                                          const std::map<std::string, std::string>& cells, const FieldMap& fields,
                                          const GlyphMap& glyphs) {
  constexpr std::string_view kBoxEnd = " re S Q";
  // A mark is recognised by its encoded glyphs at the end of the line; the two numbers just before
  // are its position.
  const std::string mark = " Tm <" + TRY(measure_text_width(protocol::ite::kTodoCell, glyphs)).hex + "> Tj ET Q";
  auto lines_of = [&](auto&& visit) {
    for (std::size_t at = 0; at < content.size();) {
      std::size_t end = content.find('\n', at);
      const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
      if (end == std::string_view::npos) end = content.size();
      visit(content.substr(at, end - at), content.substr(at, next - at));
      at = next;
    }
  };
  std::vector<TemplateBox> boxes;
  lines_of([&](std::string_view line, std::string_view) {
    if (!line.ends_with(kBoxEnd)) return;
    if (auto n = last_numbers(line.substr(0, line.size() - kBoxEnd.size()), 4)) {
      boxes.push_back({(*n)[0], (*n)[1], (*n)[2], (*n)[3]});
    }
  });
  // Strict on all four sides: a point on the edge shared by two boxes is in neither.
  auto inside = [](const TemplateBox& b, double x, double y) {
    return x > b.x && x < b.x + b.w && y > b.y && y < b.y + b.h;
  };
  std::vector<TemplateBox> filled;
  for (const auto& [name, f] : fields) {
    if (f.page != page || cell_or_empty(cells, name).empty()) continue;
    // A point just inside the text's start: the readings' cells give their middle instead.
    const double px = f.cell ? ((*f.cell)[0] + (*f.cell)[1]) / 2 : f.x + 1;
    // Cells count from the page's top and boxes from its bottom: a cell from 100 to 140 has its
    // middle at 842 - 120 = 722.
    const double py = f.cell ? 842 - ((*f.cell)[2] + (*f.cell)[3]) / 2 : f.y + 1;
    for (const TemplateBox& b : boxes) {
      if (inside(b, px, py)) filled.push_back(b);
    }
  }
  if (filled.empty()) return std::string(content);
  std::string out;
  out.reserve(content.size());
  lines_of([&](std::string_view line, std::string_view with_end) {
    if (line.starts_with("q ") && line.ends_with(mark)) {
      if (auto n = last_numbers(line.substr(0, line.size() - mark.size()), 2)) {
        for (const TemplateBox& b : filled) {
          if (inside(b, (*n)[0], (*n)[1])) return;
        }
      }
    }
    // Reached only by lines that are not dropped: the return above leaves the visit of this one
    // line, not the whole function.
    out += with_end;
  });
  return out;
}

// The title block's reference line in place of the template's: the template writes it at 6.5 points from
// x 225.197, baseline 750.5.
constexpr std::string_view kReferenceTemplateX = "225.197";
constexpr double kReferenceSize = 6.5, kReferenceX = 225.197;

// The template's line is found by its exact bytes, position and encoded text together.
Result<std::string> with_form_reference(std::string content, const GlyphMap& glyphs) {
  const EncodedText old_text = TRY(measure_text_width(protocol::ite::kFormReferenceTemplateText, glyphs));
  const EncodedText new_text = TRY(measure_text_width(protocol::ite::kFormReferenceText, glyphs));
  const std::string old_line = " Tf 1 0 0 1 " + std::string(kReferenceTemplateX) + " 750.5 Tm <" + old_text.hex + ">";
  const std::size_t at = content.find(old_line);
  // Without that line the content goes back unchanged, and this is not an error.
  if (at == std::string::npos) return content;
  // Centred where the template's line was.
  const double x = kReferenceX + (old_text.width - new_text.width) * kReferenceSize / 2;
  // Half of the difference in width goes to each side: a new text 2 em wider starts 2 * 6.5 / 2 =
  // 6.5 points further left.
  content.replace(at, old_line.size(), " Tf 1 0 0 1 " + fixed_number(x, 3) + " 750.5 Tm <" + new_text.hex + ">");
  return content;
}

// Parsed at the first call and kept until the program ends, so the pointer stays valid. A failed
// parse is kept as well: later calls get null again without another try.
const FieldMap* shared_field_map() {
  static const std::optional<FieldMap> parsed = []() -> std::optional<FieldMap> {
    auto m = parse_field_map(maintenance_field_map_json());
    if (!m) return std::nullopt;
    return std::move(*m);
  }();
  return parsed ? &*parsed : nullptr;
}

// The order of the pieces is the order of stacking: connector lines under the template's content,
// cell texts over it, and on page 0 the white rectangles and drawings last, since they have to
// cover what lies below.
Result<std::string> page_stream(std::size_t page, std::string_view template_content, const MaintenanceSheetData& sheet,
                                const std::map<std::string, std::string>& cells, const FieldMap& fields,
                                const std::vector<protocol::ite::ReadingRow>& rows, const GlyphMap& glyphs,
                                const std::optional<std::pair<std::uint32_t, std::uint32_t>>& logo_size,
                                const std::string& page0_content) {
  std::string lines;
  if (page == 0) {
    // These lines fall inside the page transform, so their points are in the template's own
    // coordinates, as are those of the field map.
    lines = "q " + std::string(kBlue) + " RG 1.8 w 0 J\n";
    for (const Segment& s : connector_lines(sheet.calculation)) {
      lines += fixed_number(s.x1, 5) + " " + fixed_number(s.y1, 5) + " m " + fixed_number(s.x2, 5) + " " +
               fixed_number(s.y2, 5) + " l S\n";
    }
    lines += "Q\n";
  }
  std::string overlay;
  for (const auto& [name, f] : fields) {
    if (f.page != page) continue;
    // O14 is left to draw_shunt_box and the header cells to draw_header_band.
    if (page == 0 && (name == "O14" || std::find(std::begin(kHeaderCells), std::end(kHeaderCells), name) !=
                                           std::end(kHeaderCells))) {
      continue;
    }
    // The map is shared by all sheets and calls, so a copy is adjusted and never the entry. AE45
    // takes the start and centring of AE44 to line up with it.
    Field field = f;
    if (name == "AE45") {
      if (auto ae44 = fields.find("AE44"); ae44 != fields.end()) {
        field.x = ae44->second.x;
        field.center = ae44->second.center;
      }
    }
    TRY(place_cell_text(overlay, cell_or_empty(cells, name), field, glyphs));
  }
  // Set k stands k columns to the right of the sheet's own readings, whose places it borrows: set
  // 2 is moved by 27 points.
  for (std::size_t k = 1; k <= sheet.further.size(); ++k) {
    const IteInputs& set = sheet.further[k - 1];
    for (const auto& r : rows) {
      auto it = fields.find("L" + std::to_string(r.row));
      if (it == fields.end() || it->second.page != page) continue;
      auto value = set.find(r.input);
      // These texts do not go through the annex test in render; place_cell_text shrinks a long one
      // instead. An input missing from the set is formatted as an empty value.
      const std::string text =
          protocol::ite::format_reading_value(r.row, r.input, value == set.end() ? std::string() : value->second);
      Field field = it->second;
      const double shift = kColumnStep * static_cast<double>(k);
      field.x += shift;
      if (field.cell) {
        // The text sits in the cell's middle; the readings' cells are too tall and wide for their width to bound
        // the size (12.6 points against (12.18 - 2) / 0.78).
        (*field.cell)[0] += shift;
        (*field.cell)[1] += shift;
      }
      // Red belongs to the sheet's own column; the further ones are written in blue.
      field.red = false;
      TRY(place_cell_text(overlay, text, field, glyphs));
    }
  }
  const std::string form = TRY(without_covered_marks(template_content, page, cells, fields, glyphs));
  // The template's content gets its own q and Q, so that a colour or line width it sets does not
  // reach the overlay.
  const std::string body = lines + "q\n" + form + "\nQ\n" + overlay;
  std::string stream = page_prefix(page) + page_transform(page) + body + "\nQ\nQ\n";
  if (page == 0) {
    // Drawn after the page's two Q, hence outside the scale. The band receives the transform as
    // text because it draws pieces of the template's content again.
    stream += TRY(draw_header_band(page0_content, page_transform(0), cells, logo_size, glyphs));
    // Only the 24-point shift is opened here: the four drawings below give their positions in
    // points already scaled.
    stream += kPage0Prefix;
    stream += draw_support_strikes(sheet.inputs);
    stream += TRY(draw_fuse_box(sheet.inputs, glyphs));
    stream += TRY(draw_cit_labels(sheet.calculation, glyphs));
    stream += TRY(draw_shunt_box(cell_or_empty(cells, "O14"), glyphs));
    stream += "Q\n";
  }
  return stream;
}

// Draws without any page transform, at plain page coordinates. Page numbers start again at 1 for
// each zone, and lines are taken from index first until the page is full or the lines run out.
Result<std::string> annex_stream(std::size_t zone, std::size_t page, const std::vector<std::string>& lines,
                                 std::size_t first, const GlyphMap& glyphs) {
  auto text_line = [&](std::string_view text, double size, double y) -> Result<std::string> {
    const EncodedText e = TRY(measure_text_width(text, glyphs));
    return "q 0 0 0 rg BT /TrakSans " + plain_number(size) + " Tf 1 0 0 1 40 " + plain_number(y) + " Tm <" + e.hex +
           "> Tj ET Q\n";
  };
  std::string out = TRY(text_line("Annexe · zone " + std::to_string(zone) + " · " + std::to_string(page), 12, 785));
  for (std::size_t j = 0; j < kAnnexLinesPerPage && first + j < lines.size(); ++j) {
    out += TRY(text_line(lines[first + j], 9, 755 - 14 * static_cast<double>(j)));
  }
  return out;
}

// Any failure returns at once, so a document is given whole or not at all. Maps, logo and backend
// are checked before the first page is built.
Result<std::string> render(const std::vector<MaintenanceSheetData>& sheets, const IteLogo* logo) {
  const FieldMap* fields = shared_field_map();
  if (!fields) return fail(maintenance_pdf_error("field map unreadable"));
  const GlyphMap* glyphs = shared_glyph_map();
  if (!glyphs) return fail(maintenance_pdf_error("glyph map unreadable"));
  std::optional<protocol::ite::JpegInfo> jpeg;
  if (logo) jpeg = TRY(protocol::ite::check_logo(*logo));

  // The template is read and written by the PDF module; its failures reach the user as the one Storage answer.
  platform::pdf::PdfBackend* backend = platform::pdf::pdf_backend();
  if (backend == nullptr) return fail(AppError::storage(platform::pdf::kModuleUnavailableMessage));
  auto opened = backend->open_template(maintenance_template_pdf());
  if (!opened) return fail(maintenance_pdf_error(opened.error()));
  // Refers into opened, which has to live until the document is written.
  platform::pdf::TemplateDocument& pdf = **opened;
  const std::vector<std::string>& entries = pdf.page_contents();
  std::string title_block;
  // Replaced once for all sheets: page_stream uses it both as the content of page 0 and as the
  // source of the pieces draw_header_band draws again.
  if (!entries.empty()) title_block = TRY(with_form_reference(entries[0], *glyphs));

  std::optional<std::pair<std::uint32_t, std::uint32_t>> logo_size;
  if (jpeg) {
    if (auto set = pdf.set_logo(logo->jpeg, jpeg->width, jpeg->height, jpeg->components); !set) {
      return fail(maintenance_pdf_error(set.error()));
    }
    logo_size = std::pair{jpeg->width, jpeg->height};
  }
  const auto rows = TRY(protocol::ite::load_maintenance_binding_map());

  auto add_page = [&](std::size_t template_page, std::string content, bool with_logo) -> Status {
    if (auto added = pdf.add_page(template_page, std::move(content), with_logo); !added) {
      return fail(maintenance_pdf_error(added.error()));
    }
    return {};
  };

  for (std::size_t z = 0; z < sheets.size(); ++z) {
    const MaintenanceSheetData& sheet = sheets[z];
    // One of the columns holds the sheet's own readings, hence the minus one.
    if (sheet.further.size() > protocol::ite::kReadingColumns - 1) return fail(protocol::ite::too_many_readings_error());
    auto cells = TRY(protocol::ite::maintenance_cell_values(sheet.inputs, sheet.calculation));
    // Carried among the cells under a key of its own, for draw_header_band to know which word of
    // its label to strike.
    if (auto it = sheet.inputs.find("posteCentre"); it != sheet.inputs.end()) cells["POSTE_CENTRE"] = it->second;
    std::vector<std::string> annexed;
    for (const auto& [name, f] : *fields) {
      auto cell = cells.find(name);
      if (cell == cells.end()) continue;
      // The mark of a value to complete by hand stays in its cell, smaller where the cell is narrow.
      if (cell->second == protocol::ite::kTodoCell) continue;
      const EncodedText e = TRY(measure_text_width(cell->second, *glyphs));
      // A text goes to the annex when it is too wide even at 6 points, or at the field's own size
      // if that is smaller. With a max_width of 100, a text 20 em wide needs 120 and is moved; one
      // of 15 em needs 90 and stays, to be shrunk by place_cell_text. A line break also sends it
      // there, as a cell is written on one line. This comes before page_stream, which prints
      // "Annexe" in the cell.
      if (e.width * std::min(f.size, 6.0) > f.max_width || cell->second.find('\n') != std::string::npos) {
        annexed.push_back("Cellule " + name + " : " + cell->second);
        cell->second = "Annexe";
      }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string content =
          TRY(page_stream(i, i == 0 ? title_block : entries[i], sheet, cells, *fields, rows, *glyphs, logo_size,
                          title_block));
      TRY(add_page(i, std::move(content), i == 0 && logo_size.has_value()));
    }
    if (!annexed.empty()) {
      const auto lines = TRY(annex_line_wrap(annexed, *glyphs));
      // 100 lines give three pages, of 49, 49 and 2 lines.
      for (std::size_t first = 0, p = 1; first < lines.size(); first += kAnnexLinesPerPage, ++p) {
        // Either template page gives an A4 page that reaches the font: the first one is taken.
        TRY(add_page(0, TRY(annex_stream(z + 1, p, lines, first, *glyphs)), false));
      }
    }
  }
  auto written = pdf.write();
  if (!written) return fail(maintenance_pdf_error(written.error()));
  return std::move(*written);
}

}  // namespace

// The page's numbers are a few digits long: the buffer has room to spare, here and below.
std::string fixed_number(double v, int decimals) {
  char buffer[400];
  // to_chars ignores the locale: the decimal sign is a point, as PDF syntax requires.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  std::string out = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  // "-0.00000" reads as zero: write it without its sign.
  if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

// Gives the fewest digits that read back as the same number, without an exponent, which PDF does
// not accept: 13.5 stays 13.5 and 1.0 becomes 1. An infinite value or one that is not a number
// gives 0.
std::string plain_number(double v) {
  if (!std::isfinite(v)) return "0";
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string out(buffer, end);
  if (out == "-0") out = "0";
  return out;
}

// Appends one cell's text, shrunk to fit but never enlarged beyond the field's size. There are
// three placings: turned and centred in a cell rectangle, turned at a point, or level. A text that
// is empty or without width writes nothing.
Status place_cell_text(std::string& buffer, std::string_view text, const Field& field, const GlyphMap& glyphs) {
  if (text.empty()) return {};
  EncodedText e = TRY(measure_text_width(text, glyphs));
  const double c = e.width;
  if (c == 0) return {};
  const bool ohm = text.ends_with("\u03A9") || text.ends_with("\u2126");
  // Takes the last glyph, four hexadecimal digits, off the text: the ohm sign is drawn apart in
  // black below. c keeps the full width, so fit and centring still count the sign.
  if (ohm) e.hex.resize(e.hex.size() - 4);
  double f = field.size;
  if (const double q = field.max_width / c; !std::isnan(q)) f = std::min(f, q);
  const double l = field.center ? (field.width - c * f) / 2 : 0;
  double x = field.x;
  double y = field.y;
  std::string matrix;
  if (field.rotate && field.cell) {
    const auto& [x1, x2, y1, y2] = *field.cell;
    // The length may take the cell's height less 5 points, and the size its width less 2 over
    // 0.78: a cell 12.18 wide allows 13.05 points.
    for (double q : {(y2 - y1 - 5) / c, (x2 - x1 - 2) / 0.78}) {
      if (!std::isnan(q)) f = std::min(f, q);
    }
    // Turned text climbs the page: x is its baseline, set 0.35 of the size right of the middle,
    // and y its start, half a length below the middle.
    x = (x1 + x2) / 2 + 0.35 * f;
    y = 842 - ((y1 + y2) / 2 + c * f / 2);
    matrix = "0 1 -1 0";
  } else if (field.rotate) {
    y = field.y + l;
    x = field.x + (f - field.old_size) * 0.3465;
    matrix = "0 1 -1 0";
  } else {
    x = field.x + l;
    // Keeps the letters at mid-height when the size changes: 2 points less than old_size raises
    // the baseline by 0.693. The turned case above does the same along x.
    if (field.middle) y = field.y - (f - field.old_size) * 0.3465;
    matrix = "1 0 0 1";
  }
  const std::string colour = field.red ? "1 0 0" : std::string(kBlue);
  // Mode 2 fills and strokes the letters; the stroke, 0.035 of the size, thickens them in the same
  // colour.
  buffer += "q " + colour + " rg " + colour + " RG 2 Tr " + fixed_number(f * 0.035, 4) + " w BT /TrakSans " +
            fixed_number(f, 5) + " Tf " + matrix + " " + fixed_number(x, 5) + " " + fixed_number(y, 5) + " Tm <" +
            e.hex + "> Tj ET Q\n";
  if (ohm) {
    const EncodedText omega = TRY(measure_text_width("\u03A9", glyphs));
    // The sign starts at the full width less its own. Turned text advances along y, level text
    // along x.
    const double along = (c - omega.width) * f;
    if (field.rotate) y += along;
    else x += along;
    buffer += "q 0 0 0 rg 0 0 0 RG 2 Tr " + fixed_number(f * 0.035, 4) + " w BT /TrakSans " + fixed_number(f, 5) +
              " Tf " + matrix + " " + fixed_number(x, 5) + " " + fixed_number(y, 5) + " Tm <" + omega.hex +
              "> Tj ET Q\n";
  }
  return {};
}

// box.y is the baseline counted from the page's top. The box's width only limits the size: a
// longer text is shrunk, not cut, and nothing is centred here.
Status draw_text_line(std::string& buffer, std::string_view text, double size, const TextBox& box,
                      std::string_view colour, bool bold, const GlyphMap& glyphs) {
  const EncodedText e = TRY(measure_text_width(text, glyphs));
  if (e.width == 0) return {};
  double f = size;
  if (const double q = box.width / e.width; !std::isnan(q)) f = std::min(f, q);
  std::string b;
  if (bold) b = std::string(colour) + " RG 2 Tr " + fixed_number(f * 0.035, 4) + " w ";
  buffer += "q " + std::string(colour) + " rg " + b + "BT /TrakSans " + fixed_number(f, 3) + " Tf 1 0 0 1 " +
            fixed_number(box.x, 3) + " " + fixed_number(842 - box.y, 3) + " Tm <" + e.hex + "> Tj ET Q\n";
  return {};
}

Status draw_centred_text(std::string& buffer, std::string_view text, double size, double x1, double y1, double x2,
                         double y2, std::string_view colour, bool bold, const GlyphMap& glyphs) {
  const EncodedText e = TRY(measure_text_width(text, glyphs));
  double f = size;
  // Shrunk here, before the call below, because the start depends on the final size; 1.5 points
  // stay free on each side. The lower bound on the width avoids dividing by zero.
  if (const double q = (x2 - x1 - 3) / std::max(e.width, 0.000001); !std::isnan(q)) f = std::min(f, q);
  return draw_text_line(buffer, text, f, {(x1 + x2 - e.width * f) / 2, (y1 + y2) / 2 + 0.35 * f, x2 - x1}, colour,
                        bold, glyphs);
}

// Covers the template's title area in white, puts back the pieces to keep by drawing the
// template's content again through clips, then writes the three rows of boxes. m is the page
// transform as text and opens one q; with the one of clip_line, that makes the two Q after each
// piece.
Result<std::string> draw_header_band(std::string_view page0_content, std::string_view m,
                                     const std::map<std::string, std::string>& cells,
                                     const std::optional<std::pair<std::uint32_t, std::uint32_t>>& logo_size,
                                     const GlyphMap& glyphs) {
  // White from y 652.4 up to 804. It has to come first, as everything else here is drawn over it.
  std::string out = "q 1 1 1 rg 10 " + fixed_number(652.4, 1) + " 580 " + fixed_number(151.6, 1) + " re f Q\n";
  out += "q 0.2 0.24 0.28 RG 0.9 w\n" + rounded_rect(18.5, 776, 569, 822, 6) + "S 0.75 w 135.5 782 m 135.5 814 l S Q\n";
  if (logo_size) {
    const double w = logo_size->first;
    const double h = logo_size->second;
    // Fits the logo into 100 by 34 points with its proportions kept, then centres it there. 400 by
    // 100 pixels give k = min(0.25, 0.34), so 100 by 25 points at x 27, y 785.5. A small logo is
    // enlarged.
    double k = 100 / w;
    if (const double q = 34 / h; !std::isnan(q)) k = std::min(k, q);
    out += "q " + fixed_number(k * w, 3) + " 0 0 " + fixed_number(k * h, 3) + " " + fixed_number((100 - k * w) / 2 + 27, 3) +
           " " + fixed_number((34 - k * h) / 2 + 781, 3) + " cm /QVLogo Do Q\n";
  } else {
    out += clip_line(14.5, 56, 33, 729, 60, 28) + std::string(m) + std::string(page0_content) + "\nQ\nQ\n";
  }
  out += clip_line(65.5, 56.5, 155, 726, 263, 31) + std::string(m) + std::string(page0_content) + "\nQ\nQ\n";
  // The suffix follows a value only: an empty cell gets no lone unit.
  struct Item {
    const char* cell;
    const char* label;
    double left, right;
    const char* suffix;
  };
  struct Group {
    double top, height;
    std::vector<Item> items;
  };
  // Each cell named here also has to be in kHeaderCells, or page_stream prints it a second time.
  static const std::vector<Group> kGroups = {
      {72, 35, {{"I4", "ZONE", 18.5, 135.5, ""}, {"R4", "VOIE", 135.5, 213, ""},
                {"AE4", "POSTE – CENTRE", 213, 351, ""}, {"I5", "LIGNE", 351, 569, ""}}},
      {111, 20, {{"I9", "LONGUEUR", 18.5, 119, " m"}, {"X9", "DU KM", 119, 218.5, ""}, {"AF9", "AU KM", 218.5, 318, ""},
                 {"N10", "TYPE D’ÉLECTRIFICATION", 318, 451, ""}, {"AH10", "FRÉQUENCE", 451, 569, ""}}},
      {134, 20, {{"R11", "ÉTALONNAGE IN 3630 – ANNEXE", 18.5, 174.5, ""}, {"AA11", "PARAGRAPHE", 174.5, 263, ""},
                 {"AB11", "TECHNOLOGIE / MONTAGE", 263, 395.5, ""}, {"O12", "CENTRE OU POSTE ÉMISSION", 395.5, 569, ""}}},
  };
  out += kPage0Prefix;
  for (const Group& g : kGroups) {
    // The bands are 35 or 20 points high.
    const bool tall = g.height > 30;
    const double r = tall ? 5 : 4;
    const double label_size = tall ? 6.3 : 5.4;
    const double value_size = tall ? 10.5 : 8.6;
    const double label_base = tall ? 11.5 : 7.3;
    const double value_base = tall ? 27.5 : 16.6;
    const double top = 842 - g.top;
    const double bottom = top - g.height;
    out += "q 0.945 0.953 0.961 rg\n" + rounded_rect(18.5, bottom, 569, top, r) + "f 0.84 0.86 0.88 RG 0.6 w";
    // One separator fewer than boxes, at the left edge of each following box, stopping 4 points
    // short of the row's edges.
    for (std::size_t i = 0; i + 1 < g.items.size(); ++i) {
      const std::string x = plain_number(g.items[i + 1].left);
      out += " " + x + " " + fixed_number(bottom + 4, 3) + " m " + x + " " + fixed_number(top - 4, 3) + " l S";
    }
    out += " Q\n";
    for (const Item& item : g.items) {
      // No label fills its box: the box's width never shrinks it.
      TRY(draw_text_line(out, item.label, label_size, {item.left + 8, g.top + label_base, item.right - item.left - 16},
                         kGrey, false, glyphs));
      if (std::string_view(item.cell) == "AE4") {
        const std::string choice = cell_or_empty(cells, "POSTE_CENTRE");
        // The word that was not chosen is struck: "Poste" strikes CENTRE, which starts after the
        // width of "POSTE – ". Any other value leaves the label whole. The strike fits because the
        // label is printed at label_size itself; a shrunk label would need the smaller size here.
        if (choice == "Poste" || choice == "Centre") {
          const double prefix = TRY(measure_text_width("POSTE – ", glyphs)).width;
          const std::string_view word = choice == "Poste" ? "CENTRE" : "POSTE";
          const double x1 = item.left + 8 + (choice == "Poste" ? prefix * label_size : 0);
          const double x2 = x1 + TRY(measure_text_width(word, glyphs)).width * label_size;
          const double y = top - label_base + 0.33 * label_size;
          out += "q 0.42 0.47 0.52 RG 0.6 w " + fixed_number(x1, 3) + " " + fixed_number(y, 3) + " m " +
                 fixed_number(x2, 3) + " " + fixed_number(y, 3) + " l S Q\n";
        }
      }
      const std::string value = cell_or_empty(cells, item.cell);
      if (!value.empty()) {
        TRY(draw_text_line(out, value + item.suffix, value_size,
                           {item.left + 8, g.top + value_base, item.right - item.left - 16}, kBlue, true, glyphs));
      }
    }
  }
  out += "Q\n";
  return out;
}

// Strikes one of two places for each equipment, according to its support, and none when
// equipment_support gives nothing. The positions hold only under the page 0 shift that page_stream
// opens before the call.
std::string draw_support_strikes(const IteInputs& inputs) {
  std::string out;
  auto strike = [&](double x1, double x2, double y) {
    out += "q 0 0 0 RG 0.8 w " + fixed_number(x1, 2) + " " + fixed_number(y, 2) + " m " + fixed_number(x2, 2) + " " +
           fixed_number(y, 2) + " l S Q\n";
  };
  if (protocol::ite::needs_stabilisation_strike(inputs)) strike(118, 160.5, 388.4);
  if (auto bet = protocol::ite::equipment_support(inputs, "bet")) {
    if (*bet == Support::Plate) strike(397.4, 423.5, 842 - 550.6);
    else strike(397.4, 419.2, 842 - 562.7);
  }
  if (auto ruta = protocol::ite::equipment_support(inputs, "ruta")) {
    if (*ruta == Support::Plate) strike(91, 132.6, 842 - 683.4);
    else strike(91, 130.7, 842 - 695.5);
  }
  return out;
}

Result<std::string> draw_fuse_box(const IteInputs& inputs, const GlyphMap& glyphs) {
  std::string out = "q 1 1 1 rg " + fixed_number(306.2, 2) + " " + fixed_number(302.4, 2) + " " + fixed_number(38.7, 2) +
                    " " + fixed_number(10.5, 2) + " re f Q\n";
  TRY(draw_centred_text(out, "10A", 7.5, 305, 527.9, 346.1, 540.8, kBlack, false, glyphs));
  if (auto fuse = protocol::ite::bet_fuse_label(inputs)) {
    // The two places lie 16 points apart. maintenance_field_layout highlights the same ones, so
    // they have to move together.
    if (fuse->first) TRY(draw_centred_text(out, fuse->second, 8, 255.9, 554.6, 281.6, 567.5, kBlue, true, glyphs));
    else TRY(draw_centred_text(out, fuse->second, 8, 255.9, 538.6, 281.6, 551.5, kBlue, true, glyphs));
  }
  return out;
}

// Baselines are 6.6 points apart: the third reception line is at 268 + 13.2 = 281.2 from the top.
// A line wider than 37 or 44 points is shrunk.
Result<std::string> draw_cit_labels(const Calculation& calc, const GlyphMap& glyphs) {
  std::string out;
  struct Place {
    const char* key;
    double x, first, width;
  };
  for (const Place& p : {Place{"reception", 105, 263 + 5, 37}, Place{"emission", 524.5, 247 + 5, 44}}) {
    const auto lines = protocol::ite::cit_label_lines(calc, p.key);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool main = lines[i].style == 0;
      TRY(draw_text_line(out, lines[i].text, main ? 6.2 : 5.4, {p.x, p.first + 6.6 * static_cast<double>(i), p.width},
                         main ? kBlue : kGrey, main, glyphs));
    }
  }
  return out;
}

// Covers the template's box in white and draws it anew, with label and value both centred on x
// 261.7. The label's width is measured because its underline is as long as the text.
Result<std::string> draw_shunt_box(std::string_view v, const GlyphMap& glyphs) {
  std::string out = "q 1 1 1 rg 209 639.1 105.5 35.4 re f Q\nq 0.2627 0.447 0.6157 RG 0.6 w 209.7 " +
                    fixed_number(641.2, 2) + " " + fixed_number(104, 2) + " " + fixed_number(30.8, 2) + " re S Q\n";
  constexpr std::string_view kLabel = "SHUNT D'ESSAI:";
  const double w = TRY(measure_text_width(kLabel, glyphs)).width * 8.6;
  // Each text's box is a point wider than the text: the box never shrinks it (here and below).
  TRY(draw_text_line(out, kLabel, 8.6, {261.7 - w / 2, 181.5, w + 1}, kBlack, true, glyphs));
  out += "q 0 0 0 RG 0.7 w " + fixed_number(261.7 - w / 2, 2) + " " + fixed_number(659, 2) + " m " +
         fixed_number(261.7 + w / 2, 2) + " " + fixed_number(659, 2) + " l S Q\n";
  const std::string_view t = text::trim_white_space(v);
  std::string number(t);
  std::string unit;
  if (t.ends_with("\u03A9")) {
    // The sign takes two bytes in UTF-8. A value of "0,25 Ω" is split into "0,25" in blue and " Ω"
    // in black, then centred as one text.
    number = std::string(text::trim_white_space(t.substr(0, t.size() - 2)));
    unit = " \u03A9";
  }
  const double wn = TRY(measure_text_width(number, glyphs)).width * 10.5;
  const double wu = TRY(measure_text_width(unit, glyphs)).width * 10.5;
  const double x = 261.7 - (wn + wu) / 2;
  TRY(draw_text_line(out, number, 10.5, {x, 195.5, wn + 1}, kBlue, true, glyphs));
  TRY(draw_text_line(out, unit, 10.5, {x + wn, 195.5, wu + 1}, kBlack, true, glyphs));
  return out;
}

// The shapes of both drawings are joined into one text and read for pairs of anchors; each pair
// gives one segment, in the coordinates page_stream draws them in.
std::vector<Segment> connector_lines(const Calculation& calc) {
  std::vector<Segment> out;
  const std::string text = protocol::ite::ruta_bridge_shapes(calc) + protocol::ite::bet_bridge_shapes(calc);
  for (const auto& [from, to] : protocol::ite::read_connector_anchors(text)) {
    const auto [x1, y1] = protocol::ite::anchor_to_point(from);
    const auto [x2, y2] = protocol::ite::anchor_to_point(to);
    out.push_back({x1, y1, x2, y2});
  }
  return out;
}

// Cuts at any character, not at words, for the 9-point text of annex_stream: 515 points, from x 40
// to 555. A line break in a text starts a new line, and an empty line follows each text.
Result<std::vector<std::string>> annex_line_wrap(const std::vector<std::string>& texts, const GlyphMap& glyphs) {
  std::vector<std::string> lines;
  for (const std::string& t : texts) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = t.find('\n', start);
      const std::string_view piece =
          std::string_view(t).substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::string line;
      // The texts were measured before (invalid bytes refused there); a step past the end adds nothing.
      for (std::size_t i = 0; i < piece.size();) {
        auto d = text::decode_utf8_at(piece, i);
        // A byte that does not decode counts as one, so the loop moves on in any case.
        const std::size_t n = d ? d->length : 1;
        const std::string_view ch = piece.substr(i, n);
        i += n;
        // The first character is taken without a test: a line never stays empty, however wide the
        // character.
        if (!line.empty()) {
          const double w = TRY(measure_text_width(line + std::string(ch), glyphs)).width;
          // Advances are multiples of 1/2048 em: a line is never exactly 515/9 em wide.
          if (w * 9 > 515) {
            lines.push_back(std::move(line));
            // The string was moved from just above; clear gives it a known, empty state before it
            // is used again.
            line.clear();
          }
        }
        line += ch;
      }
      // An empty piece is kept as an empty line, so two line breaks in a row still show a gap.
      lines.push_back(std::move(line));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    lines.emplace_back();
  }
  return lines;
}

Result<std::string> render_maintenance_pdf(const std::vector<MaintenanceSheetData>& sheets, const IteLogo* logo) {
  if (sheets.empty()) return fail(AppError::validation(kNoSheetMessage));
  // An exception is turned into the same error as the other PDF failures, so callers handle only a
  // Result. Only those derived from std::exception are caught.
  try {
    return render(sheets, logo);
  } catch (const std::exception& e) {
    return fail(maintenance_pdf_error(e.what()));
  }
}

// Each pair holds the calculation first, the reverse of build_ite_project_workbook. The sheets
// have no further readings, and the template's own logo is kept.
Result<std::string> render_maintenance_pdf_for_sheets(const std::vector<std::pair<Calculation, IteInputs>>& records) {
  std::vector<MaintenanceSheetData> sheets;
  sheets.reserve(records.size());
  for (const auto& [calc, inputs] : records) sheets.push_back({calc, inputs, {}});
  return render_maintenance_pdf(sheets, nullptr);
}

// Works without the template and the maps. The list is passed on as it is, even when empty: the
// backend decides what that gives.
Result<std::string> merge_pdfs(const std::vector<std::string_view>& parts) {
  platform::pdf::PdfBackend* backend = platform::pdf::pdf_backend();
  if (backend == nullptr) return fail(AppError::storage(platform::pdf::kModuleUnavailableMessage));
  auto merged = backend->merge(parts);
  if (!merged) return fail(maintenance_pdf_error(merged.error()));
  return std::move(*merged);
}

}  // namespace qv::ite
