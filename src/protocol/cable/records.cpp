/*
 * Checks cable types, derives their entity ids, supplies a built-in list, and parses the keys and
 * values of insulation matrices. conductors_per_group gives validate_cable_type the factor for its
 * conductor limit, and is_replicable_cable_type adds a stricter id rule to that check. On the
 * matrix side, matrix_cell_label formats what parse_matrix_key reads, while parse_matrix_value
 * handles the measurement by itself. Bad input is reported through the return value, and no
 * function keeps state that changes between calls.
 */
#include "protocol/cable/records.hpp"

#include "domain/json/compile_apart.hpp"

#include <charconv>
#include <cmath>

#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "protocol/cable/text.hpp"

namespace qv::protocol::cable {

namespace {

constexpr std::string_view kTypeNameInvalid = "nom ou symbole du type de câble invalide";
constexpr std::string_view kTypeKindInvalid = "le type de fils doit être paire, quarte ou conducteur";
constexpr std::string_view kTypeCountInvalid = "nombre de paires, quartes ou conducteurs invalide";
constexpr std::string_view kTypeSectionInvalid = "section invalide";

// Limits conductors, not groups: 56 quartes make 224 and pass, 57 make 228 and fail.
constexpr unsigned kMaxConductors = 224;

CableType seed(std::string_view id, std::string_view name, std::string_view kind, std::uint16_t count,
               std::optional<double> section, std::string_view symbol) {
  CableType t;
  t.id = id;
  t.name = name;
  t.kind = kind;
  t.count = count;
  t.section_mm2 = section;
  t.symbol = symbol;
  return t;
}

// An optional "+" then ASCII digits, 1..65535.
std::optional<std::uint16_t> read_element_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so v is at most 65535 before the next multiplication and cannot
    // overflow 32 bits however long the text is.
    if (v > 65535) return std::nullopt;
  }
  if (v == 0) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

// The match is exact, so a different case or a plural gives none.
std::optional<unsigned> conductors_per_group(std::string_view kind) {
  if (kind == "paire") return 2;
  if (kind == "quarte") return 4;
  if (kind == "conducteur") return 1;
  return std::nullopt;
}

// An empty result means the type is valid; otherwise it is the message of the first broken rule. A
// bad symbol or id gets the same message as a bad name.
std::optional<std::string_view> validate_cable_type(const CableType& type) {
  if (qv::text::trim_white_space(type.name).empty() || !check_text_chars(type.name, 120)) return kTypeNameInvalid;
  if (!check_text_chars(type.symbol, 40)) return kTypeNameInvalid;
  if (!check_text_chars(type.id, 64)) return kTypeNameInvalid;
  auto per_group = conductors_per_group(type.kind);
  if (!per_group) return kTypeKindInvalid;
  // The kind is checked earlier because its group size is needed here. The product is computed as
  // unsigned, so even 65535 times 4 does not overflow.
  if (type.count == 0 || type.count * *per_group > kMaxConductors) return kTypeCountInvalid;
  if (type.section_mm2) {
    double s = *type.section_mm2;
    // A type may omit its section, but a given one must lie above 0 and at most at 400; NaN and
    // infinity are refused.
    if (!std::isfinite(s) || s <= 0.0 || s > 400.0) return kTypeSectionInvalid;
  }
  return std::nullopt;
}

// Trimming can only shorten the id, so equal sizes mean it has no white space at either end. An id
// of white space alone is refused as well.
bool is_replicable_cable_type(const CableType& type) {
  if (validate_cable_type(type)) return false;
  auto trimmed = qv::text::trim_white_space(type.id);
  return !trimmed.empty() && trimmed.size() == type.id.size();
}

// The id is a hash of the project and type ids, so the same pair gives the same entity id wherever
// it is computed. Changing the prefix, the separator or the order would change every id.
qv::json::Uuid cable_type_entity_id(const qv::json::Uuid& project_id, std::string_view cable_type_id) {
  std::string text = "quentrovia-cable-type:";
  project_id.append_to(text);
  text.push_back(':');
  text.append(cable_type_id);
  std::string hex = qv::sha256_hex(text);
  qv::json::Uuid out;
  // Each byte takes two hex digits from the start of the hash, so "a3f0..." gives 0xa3, then 0xf0;
  // the rest of the hash is unused.
  for (std::size_t i = 0; i < out.bytes.size(); ++i)
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, out.bytes[i], 16);
  return out;
}

// The list is built on the first call and then kept, so the returned span stays valid after the
// call.
std::span<const CableType> seeded_cable_types() {
  static const std::vector<CableType> seeds = {
      seed("zpfu-1p", "ZPFU 1P 1 mm²", "paire", 1, 1.0, "0.843.6380"),
      seed("zpfu-2p", "ZPFU 2P 1 mm²", "paire", 2, 1.0, "0.843.6400"),
      seed("zpfu-4p", "ZPFU 4P 1 mm²", "paire", 4, 1.0, "0.843.6340"),
      seed("zpfu-7p", "ZPFU 7P 1 mm²", "paire", 7, 1.0, "0.843.6345"),
      seed("zpfu-14p", "ZPFU 14P 1 mm²", "paire", 14, 1.0, "0.843.6355"),
      seed("zpfu-21p", "ZPFU 21P 1 mm²", "paire", 21, 1.0, "0.843.6360"),
      seed("zpfu-28p", "ZPFU 28P 1 mm²", "paire", 28, 1.0, "0.843.6365"),
      seed("zpfu-56p", "ZPFU 56P 1 mm²", "paire", 56, 1.0, "0.843.6370"),
      seed("zpau-4p", "ZPAU 4P 1 mm²", "paire", 4, 1.0, "7.843.4099"),
      seed("zpau-7p", "ZPAU 7P 1 mm²", "paire", 7, 1.0, "7.843.4092"),
      seed("zpau-14p", "ZPAU 14P 1 mm²", "paire", 14, 1.0, "7.843.4094"),
      seed("zpau-21p", "ZPAU 21P 1 mm²", "paire", 21, 1.0, "7.843.4096"),
      seed("zpau-28p", "ZPAU 28P 1 mm²", "paire", 28, 1.0, "7.843.4098"),
      seed("zpau-56p", "ZPAU 56P 1 mm²", "paire", 56, 1.0, "7.843.4100"),
      seed("scg-6c", "SCG 6C 1 mm²", "conducteur", 6, 1.0, ""),
      seed("scg-8c-4", "SCG 8C 4 mm²", "conducteur", 8, 4.0, ""),
      seed("scg-12c", "SCG 12C", "conducteur", 12, std::nullopt, ""),
  };
  return seeds;
}

// A quarte counts as two elements, so 3 quartes give 6; other kinds give their count. The cap
// keeps the result within the range of element numbers that matrix keys accept.
std::uint32_t element_count(const CableType& type) {
  if (type.kind == "quarte") return std::min<std::uint32_t>(2u * type.count, 65535u);
  return type.count;
}

std::optional<MatrixCell> parse_matrix_key(std::string_view key) {
  auto dash = key.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto second = read_element_number(key.substr(dash + 1));
  if (!second) return std::nullopt;
  auto before = key.substr(0, dash);
  // First element 0 stands for earth, as in "T-3"; it cannot clash with a numbered element because
  // read_element_number refuses 0.
  if (before == "T") return MatrixCell{0, *second};
  auto first = read_element_number(before);
  // Each pair has a single valid spelling order, larger number first: "5-2" is a cell, while "2-5"
  // and "3-3" are not.
  if (!first || *first <= *second) return std::nullopt;
  return MatrixCell{*first, *second};
}

// "T-3" becomes "3/terre" and "5-2" becomes "5/2"; a key that does not parse is returned
// unchanged.
std::string matrix_cell_label(std::string_view key) {
  auto cell = parse_matrix_key(key);
  if (!cell) return std::string(key);
  if (cell->first == 0) return std::to_string(cell->second) + "/terre";
  return std::to_string(cell->first) + "/" + std::to_string(cell->second);
}

// Accepts a decimal comma, inner spaces and a leading ">": "> 20,5" becomes ">20.5" and reads as
// kAboveCalibre with 20.5. Anything unusable gives a default MatrixReading.
MatrixReading parse_matrix_value(std::string_view value) {
  const MatrixReading invalid{};
  std::string s;
  for (char c : qv::text::trim_white_space(value)) {
    if (c == ' ') continue;
    s.push_back(c == ',' ? '.' : c);
  }
  if (s.empty()) return invalid;
  auto kind = MatrixReading::Kind::kMeasured;
  std::string_view rest = s;
  if (rest.front() == '>') {
    kind = MatrixReading::Kind::kAboveCalibre;
    rest.remove_prefix(1);
    if (rest.empty()) return invalid;
  }
  std::size_t digits = 0;
  std::size_t points = 0;
  for (char c : rest) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else return invalid;
  }
  // Only digits and points get this far, so signs and exponents are already refused; this also
  // rejects a lone "." and "1.2.3".
  if (digits == 0 || points > 1) return invalid;
  // "5." and ".5" are readings too: give the number parser a digit on each side of the point.
  // (The parser reads ".5" as it stands and a leading "0" changes no value: only "5." needs the help.)
  std::string number = rest.front() == '.' ? "0" + std::string(rest) : std::string(rest);
  if (number.back() == '.') number.pop_back();
  double v = 0.0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  // The whole text must be consumed, so a number is never accepted on its valid beginning alone.
  if (r.ec != std::errc{} || r.ptr != number.data() + number.size()) return invalid;
  if (!std::isfinite(v) || v > kMaxInsulationMohm) return invalid;
  return MatrixReading{kind, v};
}

}  // namespace qv::protocol::cable

QV_JSON_COMPILE_APART(qv::protocol::cable::FicheVieCable)
QV_JSON_COMPILE_APART(qv::protocol::cable::CableSettings)
QV_JSON_COMPILE_APART(qv::protocol::cable::CableType)
