#pragma once
// The rules of the ITE maintenance sheet shared by its workbook and its PDF: the cell values computed from a
// sheet's inputs and calculation through the embedded cell binding map (maintenance_bindings.json), the
// texts of the readings, the supports and fuse label, the bridges drawn between terminals, the CIT labels,
// and the text helpers of the workbook XML (edited as text, never parsed).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "protocol/ite/calculation.hpp"

namespace qv::protocol::ite {

inline constexpr std::string_view kMaintenanceExcelMessage = "Impossible de préparer la fiche Excel de maintenance.";
inline constexpr std::size_t kReadingColumns = 21;  // L and 20 further columns

// Storage kMaintenanceExcelMessage (logs nothing).
AppError maintenance_excel_error();

// Drops the characters XML cannot hold (below U+0020 but tab, line feed and carriage return; U+FFFE and
// U+FFFF), then escapes "&", "<" and ">". Quotes stay.
std::string maintenance_xml_escape(std::string_view text);

// ---- Cell values ----------------------------------------------------------------------------------------

// One member of the cell binding map.
struct Binding {
  std::optional<std::string> input;
  std::optional<std::vector<std::string>> columns;
};
using BindingMap = std::map<std::string, Binding>;

std::string_view maintenance_bindings_text();
// Storage kMaintenanceExcelMessage when the text is not a binding map.
Result<BindingMap> parse_binding_map(std::string_view text);

// The display text of a calculation value.
std::string json_cell_text(const nlohmann::json& value);
// A decimal number with a comma or a point (12, 12.5, .5, 1e3); none unless finite.
std::optional<double> parse_cell_number(std::string_view text);

// Cell reference to display text: the 94 cells of the binding map and "STATUS".
Result<std::map<std::string, std::string>> maintenance_cell_values(const IteInputs& inputs, const Calculation& calc);

// ---- Readings -----------------------------------------------------------------------------------------

struct ReadingRow {
  std::uint32_t row = 0;
  std::string input;
  bool operator==(const ReadingRow&) const = default;
};
// The rows of column L from row 65 on that show an input, in byte order of their cell reference.
Result<std::vector<ReadingRow>> load_maintenance_binding_map();
// The display text of one reading of a further set.
std::string format_reading_value(std::uint32_t row, std::string_view input, std::string_view value);
// The reception resistance is given without its stabilisation: the label "Stabilisée à :" is struck.
bool needs_stabilisation_strike(const IteInputs& inputs);
// The column letters of the reading sets: L, M, … AF.
std::string_view reading_column(std::size_t set);
// "La fiche ITE compte 21 colonnes de relevés : exportez au plus 21 relevés."
AppError too_many_readings_error();

// ---- Supports and fuse --------------------------------------------------------------------------------

enum class Support { Chassis, Plate };
std::optional<Support> equipment_support(const IteInputs& inputs, std::string_view prefix);
// (on plate, the trimmed label), or none when `betFuse` is blank.
std::optional<std::pair<bool, std::string>> bet_fuse_label(const IteInputs& inputs);

// ---- Drawing ------------------------------------------------------------------------------------------

struct AnchorPoint {
  std::int64_t col = 0, col_off = 0, row = 0, row_off = 0;
  bool operator==(const AnchorPoint&) const = default;
};
std::string anchor_xml(const AnchorPoint& p);
std::string bridge_segment_xml(std::int64_t id, const AnchorPoint& a, const AnchorPoint& b);
std::int64_t read_anchor_field(std::string_view anchor, std::string_view field);
std::string bet_bridge_shapes(const Calculation& calc);
std::string ruta_bridge_shapes(const Calculation& calc);
// The (from, to) points of each connector written by the two functions above, in text order.
std::vector<std::pair<AnchorPoint, AnchorPoint>> read_connector_anchors(std::string_view text);
// A drawing point on the PDF page (x, y in points, y upwards).
std::pair<double, double> anchor_to_point(const AnchorPoint& p);

struct CitLine {
  std::uint8_t style = 0;  // 0 emphasised, 1 secondary
  std::string text;
  bool operator==(const CitLine&) const = default;
};
std::vector<CitLine> cit_label_lines(const Calculation& calc, std::string_view key);
std::string cit_paragraph_xml(const CitLine& line);

// ---- Text search in the workbook XML ----------------------------------------------------------------

// [start of the name attribute, start of the following "</xdr:sp>").
Result<std::pair<std::size_t, std::size_t>> find_shape_range(std::string_view drawing, std::string_view name);
struct XmlChildren {
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  std::vector<std::string> children;
};
Result<XmlChildren> collect_xml_children(std::string_view xml, std::string_view parent, std::string_view child);

// The first characters of `text` that a worksheet name may hold, at most `count` of them.
std::string sanitize_sheet_name(std::string_view text, std::size_t count);

}  // namespace qv::protocol::ite

namespace qv::protocol::ite {

// The logo of a maintenance sheet as the page sends it; keys other than the three are ignored.
struct IteLogo {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const IteLogo&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("IteLogo", UnknownKeys::kIgnore, field("jpeg", &IteLogo::jpeg), field("width", &IteLogo::width),
                  field("height", &IteLogo::height));
  }
};

inline constexpr std::string_view kBadLogoMessage = "Logo invalide : choisissez une image JPEG.";

// What the frame header of a baseline or progressive JPEG says of the image.
struct JpegInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;  // 1 grey, 3 colour, 4 CMYK
};
// None when the bytes are not a JPEG whose frame header can be read (1, 3 or 4 components).
std::optional<JpegInfo> read_jpeg_info(std::span<const std::uint8_t> bytes);
// The logo's own size and colours, or Validation kBadLogoMessage.
Result<JpegInfo> check_logo(const IteLogo& logo);

}  // namespace qv::protocol::ite
