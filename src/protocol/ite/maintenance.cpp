/*
 * Turns a sheet's inputs and its calculation into what the maintenance workbook shows: cell texts,
 * wiring bridges drawn as line segments, and label paragraphs. Cell texts start from the embedded
 * bindings, which name for a cell either one input or a list of columns gathered from inputs and
 * results. Bridges start from the calculated texts, are routed between fixed anchor points and
 * written as drawing XML; the anchors of such XML can be read back and converted to page
 * coordinates. The rest are scanners that locate shapes and elements in XML text, a sheet name
 * filter and a JPEG header reader. The functions keep no changing state between calls, and
 * malformed bindings or XML give the one maintenance error.
 */
#include "protocol/ite/maintenance.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <span>

#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/ite/descriptor.hpp"
#include "protocol/ite/embedded_files.hpp"

namespace qv::protocol::ite {
namespace {

using nlohmann::json;

constexpr std::string_view kA = " à ";  // U+00E0 between blanks
constexpr std::string_view kBlue = "2E75B6";

std::string input_or_empty(const IteInputs& inputs, const std::string& key) {
  auto it = inputs.find(key);
  return it == inputs.end() ? std::string() : it->second;
}

bool is_blank_text(std::string_view s) { return text::trim_white_space(s).empty(); }

bool present_not_blank(const IteInputs& inputs, const std::string& key) {
  auto it = inputs.find(key);
  return it != inputs.end() && !is_blank_text(it->second);
}

// Texts that stand for no value in the calculated connections; cit_label_lines leaves out the
// lines they would fill. Blanks are trimmed first, so " / " counts as well.
bool is_empty_marker(std::string_view s) {
  const std::string_view t = text::trim_white_space(s);
  return t.empty() || t == "/" || t == "??" || t == "???" || t == "Néant";
}

// Null covers both an absent key and values that are not an object. A key that holds JSON null
// still gives a pointer, so callers test the kind before reading. The pointer looks into `calc`
// and is good only while that lives.
const json* value_of(const Calculation& calc, std::string_view key) {
  const json& values = calc.values.json;
  if (!values.is_object()) return nullptr;
  auto it = values.find(key);
  return it == values.end() ? nullptr : &*it;
}

// Tick inputs: only an exact "X" stays.
std::string tick(std::string_view value) { return value == "X" ? "X" : ""; }

// "Ensoleillé (24 °C)" gives "24 °C": what lies between the first "(" and a ")" that ends the text.
std::string between_brackets(std::string_view value) {
  const std::size_t open = value.find('(');
  // A "(" that ends the text fails the ")" test as well: the size test only says so first.
  if (open == std::string_view::npos || open + 1 >= value.size() || value.back() != ')') return "";
  // The 2 takes off both brackets: in "a (b)" the "(" is at 2 and the size is 5, which leaves one
  // character, "b".
  return std::string(value.substr(open + 1, value.size() - open - 2));
}

// "2025-03-07" gives "07/03/2025"; anything else stays as typed.
std::string day_month_year(std::string_view value) {
  auto d = time::read_calendar_date(value);
  if (!d) return std::string(value);
  char out[16];  // 11 needed: any size from there on writes the same
  std::snprintf(out, sizeof out, "%02d/%02d/%04d", d->day, d->month, d->year);
  return out;
}

// Rounds to whole metres, then splits them into kilometres and a three-digit rest: "12,3456" gives
// 12346 and so "12+346". The sign is set apart and written first, so "-0,5" gives "-0+500"; the
// remainder of a negative number would carry its own minus. A text that is no number stays as
// typed.
std::string kilometre_point(std::string_view raw) {
  auto x = parse_cell_number(raw);
  if (!x) return std::string(raw);
  const double scaled = std::round(std::fabs(*x) * 1000.0);
  std::int64_t m = 0;  // set on both paths
  // The bound is 2^63, the first double beyond the 64-bit range; converting it or anything larger
  // would be undefined, so the value stops at the maximum.
  if (scaled >= 9.2233720368547758e18) m = std::numeric_limits<std::int64_t>::max();
  else m = static_cast<std::int64_t>(scaled);
  char rest[8];  // three digits: any size from 4 on writes the same
  std::snprintf(rest, sizeof rest, "%03lld", static_cast<long long>(m % 1000));
  return (*x < 0 ? "-" : "") + std::to_string(m / 1000) + "+" + rest;
}

// Two decimals at most, with a comma and no trailing zeros: "1250.50" gives "1250,5" and "1200"
// gives "1200". The fixed format puts a point in the text, and the removal of zeros stops at it,
// so the zeros of 1200 itself survive.
std::string length_text(std::string_view raw) {
  auto x = parse_cell_number(raw);
  if (!x) return std::string(raw);
  char buffer[400];  // the longest finite double with two decimals needs 313: any size from there writes the same
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *x, std::chars_format::fixed, 2);
  if (ec != std::errc()) return std::string(raw);
  std::string out(buffer, end);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

// Each anchor is column, offset in it, row, offset in it; columns and rows count from 0 and
// offsets are in EMU, as in spreadsheet drawings. Points "1" to "6" share one column position and
// differ by row only, so a bridge between two of them has to step aside to be seen.
const std::map<std::string_view, AnchorPoint>& bet_points() {
  static const std::map<std::string_view, AnchorPoint> points = {
      {"C+", {30, 118440, 38, 0}},  {"1", {33, 175500, 39, 100800}}, {"2", {33, 175500, 40, 100800}},
      {"3", {33, 175500, 41, 100800}}, {"4", {33, 175500, 42, 100800}}, {"5", {33, 175500, 43, 100800}},
      {"6", {33, 175500, 44, 100800}}, {"X", {28, 76140, 45, 185000}},  {"P1", {30, 71280, 45, 185000}},
      {"P2", {32, 93060, 45, 185000}},
  };
  return points;
}

// "F" to "F4" lie in one column, "V" and "1" to "6" in one row. Bridges therefore leave the line
// of their points and come back to it.
const std::map<std::string_view, AnchorPoint>& ruta_points() {
  static const std::map<std::string_view, AnchorPoint> points = {
      {"F", {1, 172620, 50, 78660}},  {"F1", {1, 172620, 51, 78660}}, {"F2", {1, 172620, 52, 78660}},
      {"F3", {1, 172620, 53, 78660}}, {"F4", {1, 172620, 54, 78660}}, {"V", {4, 173520, 57, 181450}},
      {"1", {6, 75780, 57, 181450}},  {"2", {7, 165960, 57, 181450}}, {"3", {9, 94500, 57, 181450}},
      {"4", {10, 175680, 57, 181450}}, {"5", {12, 74700, 57, 181450}}, {"6", {13, 169380, 57, 181450}},
  };
  return points;
}

// A path of segments through the points, written with ids from `id` on.
void path(std::string& out, std::int64_t& id, std::initializer_list<AnchorPoint> points) {
  // The id advances through the reference, so successive paths of one drawing keep distinct ids.
  // Four points write three segments, five write four.
  const AnchorPoint* previous = nullptr;
  for (const AnchorPoint& p : points) {
    if (previous) out += bridge_segment_xml(id++, *previous, p);
    previous = &p;
  }
}

// Gives at least one part: a text without the separator comes back whole, and an empty text gives
// one empty part. The parts are views into `text`, which must outlive them. The separator must not
// be empty, or the search would never move on.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// Equal pairs may count either way: swapping equal ends changes nothing.
bool lexically_less(std::int64_t a1, std::int64_t a2, std::int64_t b1, std::int64_t b2) {
  return a1 < b1 || (a1 == b1 && a2 < b2);
}

}  // namespace

AppError maintenance_excel_error() { return AppError::storage(kMaintenanceExcelMessage); }

// Drops what cannot be written and escapes the rest. After bytes that do not decode it moves on by
// one byte only, so the next readable character is kept. Quotes pass unchanged: the result belongs
// in element text, not in an attribute value.
std::string maintenance_xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {  // decode_utf8_at refuses the end too: the bound only saves a call
    auto d = text::decode_utf8_at(s, i);
    if (!d) {  // not a character XML can hold
      ++i;
      continue;
    }
    const char32_t c = d->code;
    const std::string_view bytes = s.substr(i, d->length);
    i += d->length;
    // XML 1.0 allows no control character below U+0020 except tab, line feed and carriage return,
    // and a single forbidden one makes the entire part unreadable.
    if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0xFFFE || c == 0xFFFF) continue;
    if (c == U'&') out += "&amp;";
    else if (c == U'<') out += "&lt;";
    else if (c == U'>') out += "&gt;";
    else out += bytes;
  }
  return out;
}

std::string_view maintenance_bindings_text() { return embedded_file(embedded::files(), "maintenance_bindings.json"); }

// One malformed entry fails the whole map. An entry with neither "input" nor "columns" is accepted
// here; maintenance_cell_values refuses it when it has to fill that cell.
Result<BindingMap> parse_binding_map(std::string_view text) {
  auto value = qv::json::parse(text);
  if (!value || !value->is_object()) return fail(maintenance_excel_error());
  BindingMap out;
  for (const auto& [cell, entry] : value->items()) {
    if (!entry.is_object()) return fail(maintenance_excel_error());
    Binding b;
    if (auto it = entry.find("input"); it != entry.end()) {
      if (!it->is_string()) return fail(maintenance_excel_error());
      b.input = it->get<std::string>();
    }
    if (auto it = entry.find("columns"); it != entry.end()) {
      if (!it->is_array()) return fail(maintenance_excel_error());
      std::vector<std::string> columns;
      for (const auto& c : *it) {
        if (!c.is_string()) return fail(maintenance_excel_error());
        columns.push_back(c.get<std::string>());
      }
      // Set even for an empty list, so that "columns": [] means an empty cell while a missing key
      // means no column binding.
      b.columns = std::move(columns);
    }
    out[cell] = std::move(b);
  }
  return out;
}

// Numbers take a decimal comma and lists are joined by " / ", recursively: [1.5, "A"] gives "1,5 /
// A". Null, booleans and objects give an empty text.
std::string json_cell_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) {
    std::string out = qv::json::to_text(value);
    for (char& c : out) {
      if (c == '.') c = ',';
    }
    return out;
  }
  if (value.is_array()) {
    std::string out;
    bool first = true;
    for (const auto& e : value) {
      if (!first) out += " / ";
      first = false;
      out += json_cell_text(e);
    }
    return out;
  }
  return "";
}

// This number rule lacks the 1e9 limit that read_number sets, so the formatters above must cope
// with very large values.
std::optional<double> parse_cell_number(std::string_view raw) { return parse_decimal_number(raw); }

// Works in two stages. First `saisie` collects texts under column letters, from the inputs, the
// calculated values and a few derived ones. Then each binding either reads its input directly or
// joins its columns, and the cell's own format is applied. A column that a binding names must
// exist in `saisie`, even if empty: an unknown one fails the whole sheet. That is why absent
// inputs are stored as empty texts.
Result<std::map<std::string, std::string>> maintenance_cell_values(const IteInputs& inputs, const Calculation& calc) {
  const BindingMap bindings = TRY(parse_binding_map(maintenance_bindings_text()));
  std::map<std::string, std::string> saisie;
  static const std::pair<const char*, const char*> kFromInputs[] = {
      {"C", "line"},           {"D", "post"},           {"E", "centre"},          {"F", "electrification"},
      {"G", "zone"},           {"H", "track"},          {"I", "kmStart"},         {"J", "kmEnd"},
      {"N", "shunt"},          {"P", "frequency"},      {"Q", "emission"},        {"W", "termination"},
      {"Z", "termination"},    {"X", "receiverSeries"}, {"Y", "receiverSerial"},  {"AA", "emitterSeries"},
      {"AB", "emitterSerial"}, {"AC", "resistanceEmission"}, {"AE", "resistanceReception"}, {"BM", "betSerial"},
      {"BN", "betChassis"},    {"BO", "betPlate"},      {"BP", "rutaSerial"},     {"BQ", "rutaChassis"},
      {"BR", "rutaPlate"},     {"BS", "rvType"},        {"BT", "rvSerial"},       {"BY", "emitterL1"},
      {"BZ", "emitterL2"},     {"CA", "emitterL3"},     {"CB", "receiverL1"},     {"CC", "receiverL2"},
      {"CD", "receiverL3"},    {"CG", "ual"},           {"CH", "u0Plus"},         {"CI", "u0Minus"},
      {"BG", "frequency"},
  };
  for (const auto& [column, input] : kFromInputs) saisie[column] = input_or_empty(inputs, input);
  static const std::pair<const char*, const char*> kFromValues[] = {
      {"CK", "retainedLength"}, {"AD", "stabilisationOhm"}, {"AL", "receiverBridge"}, {"AM", "uvePlusMin"},
      {"AN", "uvePlusMax"},     {"AO", "uveMinusMin"},      {"AP", "uveMinusMax"},    {"AQ", "uvrPlusMin"},
      {"AR", "uvrPlusMax"},     {"AS", "uvrMinusMin"},      {"AT", "uvrMinusMax"},    {"AU", "u1Min"},
      {"AV", "u1Max"},          {"AW", "u2Min"},            {"AX", "u2Max"},          {"BI", "betFrequencyBridge"},
      {"BK", "cadenceMin"},     {"BL", "cadenceMax"},
  };
  // A value the maker's tables of this version do not supply is marked where it would print, to be completed by hand.
  const std::string missing = tables_not_supplied(calc) ? std::string(kTodoCell) : std::string();
  for (const auto& [column, name] : kFromValues) {
    const json* v = value_of(calc, name);
    // The mark replaces an absent value only; one that is present but null prints as empty text.
    saisie[column] = v ? json_cell_text(*v) : missing;
  }
  const json* bridges = value_of(calc, "stabilisationBridges");
  static const char* kBridgeColumns[] = {"AF", "AG", "AH", "AI"};
  // One bridge per column: two bridges fill AF and AG and leave AH and AI empty. The missing mark
  // goes into the first column alone, so it is not repeated four times.
  for (std::size_t k = 0; k < 4; ++k) {  // past the list's size a read is undefined: no test can hold that bound
    saisie[kBridgeColumns[k]] =
        bridges && bridges->is_array() && k < bridges->size() ? json_cell_text((*bridges)[k]) : k == 0 ? missing : "";
  }
  std::string mounting;
  // Empty parts bring no separator: with no "mounting", the texts "A" and "B" of the other two
  // give "A / B".
  for (const char* key : {"technology", "mounting", "monoEmitter"}) {
    const std::string v = input_or_empty(inputs, key);
    if (v.empty()) continue;
    if (!mounting.empty()) mounting += " / ";
    mounting += v;
  }
  saisie["S"] = mounting;
  const std::string electrification = input_or_empty(inputs, "electrification");
  // The match is exact; any other electrification leaves the column empty.
  saisie["U"] = electrification == "VNE" ? "20" : electrification == "25KV" ? "18" : electrification == "1,5KV" ? "19" : "";
  static const std::map<std::string_view, std::string_view> kParagraphs = {
      {"1k5 CIT1000 ligne", "2"}, {"25kV Birail ligne", "2"}, {"25kV Birail poste", "3"},
      {"Birail RE=10", "3"},      {"1k5 CIT1000 poste", "4"}, {"Mono poste ind", "4"},
      {"Mono poste commun", "5"}, {"Birail RE 20", "5"},      {"1k5 Monorail", "6"},
  };
  auto paragraph = calc.table ? kParagraphs.find(*calc.table) : kParagraphs.end();
  // A calculation without a table and a table name outside the map both end here, with an empty
  // text.
  saisie["V"] = paragraph == kParagraphs.end() ? "" : std::string(paragraph->second);

  static const std::string_view kDrawnCells[] = {"B21", "B22", "B23", "D23", "AF21", "AF22", "AF23", "AH23", "AK23"};
  const auto bet = equipment_support(inputs, "bet");
  const auto ruta = equipment_support(inputs, "ruta");
  std::map<std::string, std::string> out;
  for (const auto& [cell, b] : bindings) {
    // These cells are emptied before their binding is looked at, so whatever it names is never
    // printed as text.
    if (std::find(std::begin(kDrawnCells), std::end(kDrawnCells), cell) != std::end(kDrawnCells)) {
      out[cell] = "";
      continue;
    }
    std::string raw;
    if (b.input) {
      raw = input_or_empty(inputs, *b.input);
    } else if (b.columns) {
      // Only filled columns are joined: "S1" and an empty column give "S1", while "S1" and "42"
      // give "S1 - 42".
      for (const auto& column : *b.columns) {
        auto it = saisie.find(column);
        if (it == saisie.end()) return fail(maintenance_excel_error());
        if (it->second.empty()) continue;
        if (!raw.empty()) raw += " - ";
        raw += it->second;
      }
    } else {
      return fail(maintenance_excel_error());
    }
    // The tick rule looks at the input's name, not at the cell, and comes before the formats tied
    // to a cell. A lower-case "x" prints nothing.
    if (b.input && b.input->starts_with("check")) raw = tick(raw);
    if (cell == "L116" && !raw.empty()) raw = day_month_year(raw);
    // No test for an empty text is needed here, since it comes back empty. A text that does not
    // end with a bracketed part is blanked.
    if (cell == "L110" || cell == "L113") raw = between_brackets(raw);
    // The inner test names the cells again: the outer one's cells only keep an unknown support from being read.
    if (bet && (cell == "AE44" || cell == "AE45")) {
      // Only the cell of the chosen support keeps its text: a chassis clears AE45, a plate clears
      // AE44. With no support determined both stay as bound.
      if ((*bet == Support::Chassis && cell == "AE45") || (*bet == Support::Plate && cell == "AE44")) raw.clear();
    }
    if (ruta && (cell == "K55" || cell == "K56")) {
      // Once the support is known, K56 carries the matching number whatever its binding gave, and
      // K55 is emptied so that the number prints once. With an unknown support both keep their
      // bound texts.
      if (cell == "K56") raw = input_or_empty(inputs, *ruta == Support::Chassis ? "rutaChassis" : "rutaPlate");
      else raw.clear();
    }
    // The typed "12,5" prints as "12+500". An empty text is no number and stays empty.
    if (cell == "X9" || cell == "AF9") raw = kilometre_point(raw);
    if (cell == "I9") raw = length_text(raw);
    // The emptiness test prevents a lone "RV " on a sheet without this value.
    if (cell == "U54" && !raw.empty()) raw = "RV " + raw;
    out[cell] = std::move(raw);
  }
  // This key is no cell address; it travels in the same map and carries the project number with
  // the status, as in "P12 · VÉRIFIÉ".
  out["STATUS"] = input_or_empty(inputs, "projectNumber") + " · " + calc.status;
  return out;
}

// Keeps the cells of column L from row 65 on that read an input directly, each as its row and
// input name. Cells bound to columns are skipped, since they have no single input to read for each
// set of readings.
Result<std::vector<ReadingRow>> load_maintenance_binding_map() {
  const BindingMap bindings = TRY(parse_binding_map(maintenance_bindings_text()));
  std::vector<ReadingRow> rows;
  for (const auto& [cell, b] : bindings) {
    // Only the embedded map is read, and it binds no "L" cell below row 65 nor any "L+…": the size guard, the
    // sign's skip and the exact bound below 65 matter to other maps only (and `row` is read only once parsed).
    if (cell.size() < 2 || cell[0] != 'L' || !b.input) continue;
    std::string_view digits = std::string_view(cell).substr(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t row = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
    // The text after "L" must be a number to its very end, so a cell such as "LA70" is not taken
    // for column L.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || row <= 64) continue;
    rows.push_back({row, *b.input});
  }
  return rows;
}

// Applies to one reading the rules that maintenance_cell_values applies to ticks and to cells
// L110, L113 and L116. The two must change together, or the same reading would print differently
// depending on the path it takes.
std::string format_reading_value(std::uint32_t row, std::string_view input, std::string_view value) {
  // The prefix needs 5 anyway, and no input is "check" alone.
  if (input.size() >= 5 && input.starts_with("check")) return tick(value);
  if (row == 110 || row == 113) return between_brackets(value);
  if (row == 116) return day_month_year(value);
  return std::string(value);
}

// Blank text counts as absent for both inputs, so a stabilisation of spaces only still asks for
// the strike.
bool needs_stabilisation_strike(const IteInputs& inputs) {
  return present_not_blank(inputs, "resistanceReception") && !present_not_blank(inputs, "receptionStabilisation");
}

// Set 0 goes to "L" and set 20 to "AF". The empty view tells the caller that no column is left.
std::string_view reading_column(std::size_t set) {
  static constexpr std::string_view kColumns[kReadingColumns] = {"L", "M", "N", "O", "P", "Q", "R",
                                                                 "S", "T", "U", "V", "W", "X", "Y",
                                                                 "Z", "AA", "AB", "AC", "AD", "AE", "AF"};
  return set < kReadingColumns ? kColumns[set] : std::string_view();  // past the table a read is undefined
}

AppError too_many_readings_error() {
  return AppError::validation("La fiche ITE compte " + std::to_string(kReadingColumns) +
                              " colonnes de relevés : exportez au plus " + std::to_string(kReadingColumns) +
                              " relevés.");
}

// A declared support wins, even against the numbers typed. Without a recognised one, the only
// number filled in decides; with both or neither filled the answer stays open, and callers then
// leave the cells as they are bound.
std::optional<Support> equipment_support(const IteInputs& inputs, std::string_view prefix) {
  const std::string p(prefix);
  const std::string declared = input_or_empty(inputs, p + "Support");
  if (declared == "Châssis") return Support::Chassis;
  if (declared == "Platine") return Support::Plate;
  const bool chassis = present_not_blank(inputs, p + "Chassis");
  const bool plate = present_not_blank(inputs, p + "Plate");
  if (chassis && !plate) return Support::Chassis;
  if (plate && !chassis) return Support::Plate;
  return std::nullopt;
}

// The flag is true for a plate only: a chassis and an undetermined support both give false. No
// label is returned for a blank fuse.
std::optional<std::pair<bool, std::string>> bet_fuse_label(const IteInputs& inputs) {
  const std::string value = input_or_empty(inputs, "betFuse");
  const std::string_view trimmed = text::trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::pair<bool, std::string>{equipment_support(inputs, "bet") == Support::Plate, std::string(trimmed)};
}

// The drawing schema fixes this order of the four elements.
std::string anchor_xml(const AnchorPoint& p) {
  return "<xdr:col>" + std::to_string(p.col) + "</xdr:col><xdr:colOff>" + std::to_string(p.col_off) +
         "</xdr:colOff><xdr:row>" + std::to_string(p.row) + "</xdr:row><xdr:rowOff>" + std::to_string(p.row_off) +
         "</xdr:rowOff>";
}

// An anchor runs from its upper left to its lower right corner, so the ends are sorted on each
// axis separately: a segment from row 42 up to row 40 is written from 40 to 42. This keeps the
// line's shape only because the paths are made of horizontal and vertical segments; a slanted one
// could come out mirrored.
std::string bridge_segment_xml(std::int64_t id, const AnchorPoint& a, const AnchorPoint& b) {
  AnchorPoint from = a;
  AnchorPoint to = b;
  if (lexically_less(b.col, b.col_off, a.col, a.col_off)) {
    // Column and offset move together, since an offset means something only within its own column.
    from.col = b.col, from.col_off = b.col_off, to.col = a.col, to.col_off = a.col_off;
  }
  if (lexically_less(b.row, b.row_off, a.row, a.row_off)) {
    from.row = b.row, from.row_off = b.row_off, to.row = a.row, to.row_off = a.row_off;
  }
  const std::string n = std::to_string(id);
  return "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from>" + anchor_xml(from) + "</xdr:from><xdr:to>" + anchor_xml(to) +
         "</xdr:to><xdr:cxnSp><xdr:nvCxnSpPr><xdr:cNvPr id=\"" + n + "\" name=\"Quentrovia pont " + n +
         "\"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr><a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom>"
         "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"2E75B6\"/></a:solidFill><a:prstDash val=\"solid\"/>"
         "</a:ln></xdr:spPr></xdr:cxnSp><xdr:clientData/></xdr:twoCellAnchor>";
}

// The tag is searched with its ">", so "col" does not stop at "colOff". A missing field or one
// that is not a number gives 0.
std::int64_t read_anchor_field(std::string_view anchor, std::string_view field) {
  const std::string tag = "<xdr:" + std::string(field) + ">";
  const std::size_t at = anchor.find(tag);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = anchor.substr(at + tag.size());
  rest = rest.substr(0, rest.find('<'));
  // from_chars accepts a minus sign but no plus sign.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::int64_t v = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), v);
  return v;
}

// Draws the bridges given as texts such as "1 à 3" or "C+ à 2", then the frequency bridges. All of
// them take ids from one counter, so no two segments share one. A text of another form is skipped
// without an error.
std::string bet_bridge_shapes(const Calculation& calc) {
  std::string out;
  std::int64_t id = 12000;
  const auto& pts = bet_points();
  if (const json* bridges = value_of(calc, "stabilisationBridges"); bridges && bridges->is_array()) {
    for (std::size_t i = 0; i < 4 && i < bridges->size(); ++i) {  // a read past the list is undefined, untestable
      if (!(*bridges)[i].is_string()) continue;
      const std::string& t = (*bridges)[i].get_ref<const std::string&>();
      const std::size_t at = t.find(kA);
      // Exactly one character must follow the separator, which is 4 bytes long because "à" takes
      // two: "C+ à 2" has the separator at 2 and a size of 7.
      if (at == std::string::npos || t.size() != at + kA.size() + 1) continue;
      const char w = t.back();
      if (w < '1' || w > '6') continue;
      const AnchorPoint& W = pts.at(std::string_view(&t.back(), 1));
      const std::string_view before = std::string_view(t).substr(0, at);
      // Both ends must be among "1" to "6" and differ; a bridge from a point to itself has nothing
      // to draw.
      if (before.size() == 1 && before[0] >= '1' && before[0] <= '6' && before[0] != w) {
        const AnchorPoint& K = pts.at(before);
        // Each bridge gets its own vertical lane in column 34, 35000 EMU from the next: the first
        // runs at 35000, the second at 70000. Bridges with overlapping rows thus stay
        // distinguishable.
        const std::int64_t x = static_cast<std::int64_t>(i + 1) * 35000;
        path(out, id, {K, {34, x, K.row, K.row_off}, {34, x, W.row, W.row_off}, W});
      } else if (before == "C+") {
        const AnchorPoint& C = pts.at("C+");
        // From "C+" the line rises to row 37, crosses to column 35, past the lanes of column 34,
        // goes down to the row of the target and returns left to it.
        path(out, id, {C, {C.col, C.col_off, 37, 50000}, {35, 80000, 37, 50000}, {35, 80000, W.row, W.row_off}, W});
      }
    }
  }
  if (const json* frequency = value_of(calc, "betFrequencyBridge"); frequency && frequency->is_string()) {
    // "X à P1 et X à P2" draws two bridges. Their horizontal runs share row 46 and part of its
    // width, so each has its own height in it.
    for (std::string_view part : split(frequency->get_ref<const std::string&>(), " et ")) {
      std::int64_t h = 0;  // set by both bridges; any other part is skipped
      std::string_view target;
      if (part == "X à P1") h = 110000, target = "P1";
      else if (part == "X à P2") h = 155000, target = "P2";
      else continue;
      const AnchorPoint& X = pts.at("X");
      const AnchorPoint& P = pts.at(target);
      path(out, id, {X, {X.col, X.col_off, 46, h}, {P.col, P.col_off, 46, h}, P});
    }
  }
  return out;
}

// Draws at most two bridges, one for the frequency and one for the receiver. Both have fixed first
// ids, so the result does not depend on whether the other is present.
std::string ruta_bridge_shapes(const Calculation& calc) {
  std::string out;
  const auto& pts = ruta_points();
  if (const json* f = value_of(calc, "rutaFrequencyBridge"); f && f->is_string()) {
    const std::string& t = f->get_ref<const std::string&>();
    // The size only keeps the cut in range: a text of 2 is no bridge either, only one of 7 is.
    const std::string_view end = t.size() >= 2 ? std::string_view(t).substr(t.size() - 2) : std::string_view();
    // The size counts bytes: "F à F2" takes 7, as "à" fills two. With the fixed beginning and
    // ending this leaves room for no other text.
    if (t.size() == 7 && t.starts_with("F à ") && (end == "F1" || end == "F2" || end == "F3" || end == "F4")) {
      std::int64_t id = 9001;
      const AnchorPoint& F = pts.at("F");
      const AnchorPoint& Fk = pts.at(end);
      // The detour goes through column 0, to the left of the points in column 1.
      path(out, id, {F, {0, 50000, F.row, F.row_off}, {0, 50000, Fk.row, Fk.row_off}, Fk});
    }
  }
  if (const json* r = value_of(calc, "receiverBridge"); r && r->is_number()) {
    const double n = r->get<double>();
    // Only whole numbers from 1 to 6 name a point: 3.0 is accepted, 2.5 is not. The range is
    // tested before the conversion to int, which would be undefined for a value too large.
    if (n >= 1 && n <= 6 && n == std::floor(n)) {
      // The frequency path has four points and so three segments, which use 9001 to 9003; this one
      // starts right after. Adding a point to that path would make the ids collide.
      std::int64_t id = 9004;
      const std::string key = std::to_string(static_cast<int>(n));
      const AnchorPoint& V = pts.at("V");
      const AnchorPoint& N = pts.at(key);
      path(out, id, {V, {V.col, V.col_off, 59, 60000}, {N.col, N.col_off, 59, 60000}, N});
    }
  }
  return out;
}

// The reading counterpart of bridge_segment_xml: takes the two ends of each two-cell anchor, in
// the order of the text. An anchor lacking either end is skipped.
std::vector<std::pair<AnchorPoint, AnchorPoint>> read_connector_anchors(std::string_view text) {
  std::vector<std::pair<AnchorPoint, AnchorPoint>> out;
  constexpr std::string_view kAnchor = "<xdr:twoCellAnchor";
  std::vector<std::string_view> parts = split(text, kAnchor);
  // Part 0 is what precedes the first anchor. Closing tags begin with "</" and so do not split the
  // text.
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    const std::size_t from = part.find("<xdr:from>");
    const std::size_t to = part.find("<xdr:to>");
    if (from == std::string_view::npos || to == std::string_view::npos) continue;
    auto read = [&](std::string_view s) {
      return AnchorPoint{read_anchor_field(s, "col"), read_anchor_field(s, "colOff"), read_anchor_field(s, "row"),
                         read_anchor_field(s, "rowOff")};
    };
    out.emplace_back(read(part.substr(from)), read(part.substr(to)));
  }
  return out;
}

// Converts an anchor to page points with the origin at the bottom, so y falls as the row grows. An
// offset of 12700 EMU is one point, reduced by the scale 0.9. Column 1 and row 3 without offsets
// give x = 13.5 + 20.7 = 34.2 and y = 842 - 41.4 = 800.6.
std::pair<double, double> anchor_to_point(const AnchorPoint& p) {
  const double x = static_cast<double>(p.col) * 13.5 + 20.7 + static_cast<double>(p.col_off) / 12700.0 * 0.9;
  const double y =
      842.0 - ((static_cast<double>(p.row) - 3) * 11.7 + 41.4 + static_cast<double>(p.row_off) / 12700.0 * 0.9);
  return {x, y};
}

// Reads two values named after `key`. "Turns" gives the first line: the number 12 becomes "12
// spires", the text "1-2" becomes "Pont 1-2". "Connections" is a list whose first two entries are
// the C− and C+ ends and whose third holds the links; with fewer than two entries only the first
// line remains. Style 0 is bold blue, 1 plain grey.
std::vector<CitLine> cit_label_lines(const Calculation& calc, std::string_view key) {
  std::vector<CitLine> lines;
  std::optional<std::string> turns_line;
  if (const json* v = value_of(calc, std::string(key) + "Turns")) {
    if (v->is_number()) turns_line = qv::json::to_text(*v) + " spires";
    else if (v->is_string() && !is_empty_marker(v->get_ref<const std::string&>())) turns_line = "Pont " + v->get<std::string>();
  }
  if (turns_line) lines.push_back({0, *turns_line});
  const json* c = value_of(calc, std::string(key) + "Connections");
  if (!c || !c->is_array()) return lines;
  std::vector<std::string> e;
  for (const auto& v : *c) e.push_back(v.is_string() ? v.get<std::string>() : qv::json::to_text(v));
  if (e.size() < 2) return lines;
  // The two ends are shown as a pair: a marker in either one drops both lines.
  if (!is_empty_marker(e[0]) && !is_empty_marker(e[1])) {
    lines.push_back({0, "C\u2212 à " + e[0]});
    lines.push_back({0, "C+ à " + e[1]});
  }
  // The links are left out when the first line already says the same: "1-2" in both places would
  // otherwise print twice. Several links, as in "1-2 et 3-4", take one line each.
  if (e.size() > 2 && !is_empty_marker(e[2]) && (!turns_line || "Pont " + e[2] != *turns_line)) {
    lines.push_back({1, "Liaisons :"});
    for (std::string_view part : split(e[2], " et ")) lines.push_back({0, std::string(text::trim_white_space(part))});
  }
  return lines;
}

std::string cit_paragraph_xml(const CitLine& line) {
  // A step short of a minus sign, or one past the end, leaves a stray byte or a NUL that the escape drops.
  std::string t;
  for (std::size_t i = 0; i < line.text.size();) {
    // U+2212 takes three bytes in UTF-8 and is written as a plain hyphen. Other characters are
    // copied byte by byte and stay intact.
    if (line.text.compare(i, 3, "\u2212") == 0) {
      t += '-';
      i += 3;
    } else {
      t += line.text[i++];
    }
  }
  const bool bold = line.style == 0;
  return std::string("<a:p><a:r><a:rPr lang=\"fr-FR\" sz=\"700\" b=\"") + (bold ? "1" : "0") +
         "\"><a:solidFill><a:srgbClr val=\"" + (bold ? std::string(kBlue) : "6B7882") +
         "\"/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>" + maintenance_xml_escape(t) +
         "</a:t></a:r></a:p>";
}

// The range starts at the name attribute, not at the shape's opening tag, and ends just before the
// closing tag. The quotes around the name keep "A1" from matching "A12". The first shape of that
// name is taken.
Result<std::pair<std::size_t, std::size_t>> find_shape_range(std::string_view drawing, std::string_view name) {
  const std::string attribute = "name=\"" + std::string(name) + "\"";
  const std::size_t start = drawing.find(attribute);
  if (start == std::string_view::npos) return fail(maintenance_excel_error());
  const std::size_t end = drawing.find("</xdr:sp>", start);
  if (end == std::string_view::npos) return fail(maintenance_excel_error());
  return std::pair<std::size_t, std::size_t>{start, end};
}

// Finds the first parent and cuts out its children by searching the text, without building a tree.
// For parent "a" and child "b", "<a><b/>x<b>1</b></a>" gives a content from 3 to 16 and the
// children "<b/>" and "<b>1</b>"; the "x" between them is not reported. A missing parent or an
// unclosed tag is an error, a parent without such children is not.
Result<XmlChildren> collect_xml_children(std::string_view xml, std::string_view parent, std::string_view child) {
  const std::string open = "<" + std::string(parent);
  const std::size_t tag = xml.find(open);
  if (tag == std::string_view::npos) return fail(maintenance_excel_error());
  const std::size_t tag_end = xml.find('>', tag);
  if (tag_end == std::string_view::npos) return fail(maintenance_excel_error());
  XmlChildren out;
  out.content_start = tag_end + 1;
  const std::string close = "</" + std::string(parent) + ">";
  const std::size_t content_end = xml.find(close, out.content_start);
  if (content_end == std::string_view::npos) return fail(maintenance_excel_error());
  out.content_end = content_end;
  const std::string child_open = "<" + std::string(child);
  const std::string child_close = "</" + std::string(child) + ">";
  std::size_t at = out.content_start;
  while (true) {
    const std::size_t start = xml.find(child_open, at);
    if (start == std::string_view::npos || start >= content_end) break;  // the parent's end never starts a child
    const std::size_t gt = xml.find('>', start);
    if (gt == std::string_view::npos) return fail(maintenance_excel_error());
    std::size_t end = 0;  // set on both paths
    // A self-closing child ends at its own ">". Looking for a closing tag would run on into the
    // next child.
    if (xml[gt - 1] == '/') {
      end = gt + 1;
    } else {
      const std::size_t c = xml.find(child_close, gt);
      if (c == std::string_view::npos) return fail(maintenance_excel_error());
      end = c + child_close.size();
    }
    out.children.emplace_back(xml.substr(start, end - start));
    // The search resumes after the child, so the inside of one child is not searched for others.
    at = end;
  }
  return out;
}

// Keeps at most `count` characters, counted as code points and not bytes. Refused ones use up none
// of the count: "a/bcd" with 3 gives "abc". The list covers the characters Excel forbids in sheet
// names, and quotes and control characters besides.
std::string sanitize_sheet_name(std::string_view s, std::size_t count) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < s.size() && kept < count;) {  // decode_utf8_at refuses the end too
    auto d = text::decode_utf8_at(s, i);
    if (!d) {
      ++i;
      continue;
    }
    const char32_t c = d->code;
    const std::string_view bytes = s.substr(i, d->length);
    i += d->length;
    const bool refused = c == U'"' || c == U'\'' || c == U'*' || c == U'/' || c == U':' || c == U'?' || c == U'[' ||
                         c == U'\\' || c == U']' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (refused) continue;
    out += bytes;
    ++kept;
  }
  return out;
}

}  // namespace qv::protocol::ite

namespace qv::protocol::ite {

// Steps from segment to segment until the frame header, which holds the size and the number of
// components; the image data is not decoded. Nothing is returned as soon as the structure breaks.
std::optional<JpegInfo> read_jpeg_info(std::span<const std::uint8_t> b) {
  // The size guards the first two bytes: no frame header fits in fewer than 12 anyway.
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {  // keeps the length's bytes in range: a frame header needs 10 from its marker
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone, without a length, so only their two bytes are skipped.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the image data
    // The length is big-endian and counts its own two bytes but not the marker's: 00 10 means 16,
    // and the next marker is 18 bytes on.
    const std::size_t length = (std::size_t{b[i + 2]} << 8) | b[i + 3];
    // A length below 2 would step onto its own length bytes (0 or 1, never a marker): refused either way.
    if (length < 2 || i + 2 + length > b.size()) return std::nullopt;
    // C0 to CF are frame headers except C4, C8 and CC, which JPEG uses for Huffman tables, an
    // extension and arithmetic coding.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // The fields read below reach byte i + 9. A length of at least 8, already checked against
      // the end of the data, covers them.
      if (length < 8) return std::nullopt;
      JpegInfo info;
      info.height = (std::uint32_t{b[i + 5]} << 8) | b[i + 6];
      info.width = (std::uint32_t{b[i + 7]} << 8) | b[i + 8];
      info.components = b[i + 9];
      if (info.width == 0 || info.height == 0) return std::nullopt;
      if (info.components != 1 && info.components != 3 && info.components != 4) return std::nullopt;
      return info;
    }
    i += 2 + length;
  }
  return std::nullopt;
}

Result<JpegInfo> check_logo(const IteLogo& logo) {
  auto info = read_jpeg_info(logo.jpeg);
  if (!info) return fail(AppError::validation(kBadLogoMessage));
  return *info;
}

}  // namespace qv::protocol::ite
