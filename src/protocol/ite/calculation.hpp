#pragma once
// The track-circuit ("CdV") adjustment calculation of an ITE sheet and its result record.
//
// `compute_ite_calculation` is a pure function of the sheet's input map and of the embedded workbook
// descriptor (descriptor.hpp): no database, no clock, no locale. Problems of the inputs are `Issue`s inside
// a successful `Calculation`; only an oversized map (Validation) or damaged tables (Storage) are errors. A cell of the
// maker's tables that this version does not supply is no error: the result says so in an issue, stays
// "INCOMPLET" and carries every value that does not depend on that cell.
//
// `Calculation` and `Issue` skip keys they do not know (stored results of other editions stay readable);
// `Calculation` is written compact, keys in declared order, `values` with its keys in ascending byte order.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "domain/json/json.hpp"

namespace qv::protocol::ite {

inline constexpr std::string_view kRuleVersion = "ite-excel-2026.1";

inline constexpr std::string_view kStatusIncomplete = "INCOMPLET";
inline constexpr std::string_view kStatusNonConforming = "NON CONFORME";
inline constexpr std::string_view kStatusToVerify = "À VÉRIFIER";
inline constexpr std::string_view kStatusVerified = "VÉRIFIÉ";
inline constexpr std::string_view kMeasurementConforming = "CONFORME";
inline constexpr std::string_view kMeasurementNonConforming = "NON CONFORME";

inline constexpr std::string_view kTooLargeMessage = "Fiche trop volumineuse.";
inline constexpr std::string_view kTablesUnavailableMessage = "Tables ITE indisponibles. Réinstallez l’application.";
// The maker's values that this version does not supply (cells the descriptor holds as "à compléter"): an issue of the
// result, whose message begins with this text and names the table and its row; what was typed is kept and the sheet
// is still drawn, its calculated cells marked.
inline constexpr std::string_view kTablesNotSuppliedPrefix = "Tables de réglage du constructeur non fournies avec cette version";
inline constexpr std::string_view kInvalidDataMessage = "Données ITE invalides.";
inline constexpr std::string_view kRequiredMessage = "Champ nécessaire au calcul.";
inline constexpr std::string_view kInvalidNumberMessage = "Nombre invalide : utilisez une virgule ou un point, sans unité.";
inline constexpr std::string_view kValidatedVisa = "Validé par agent qualifié";

inline constexpr std::size_t kMaxInputs = 90;
inline constexpr std::size_t kMaxKeyBytes = 64;
inline constexpr std::size_t kMaxValueBytes = 4000;

// The measurements, in the order the calculation compares them ("measured_" + name is the input key).
inline constexpr std::string_view kMeasurementNames[] = {"uvePlus", "uveMinus", "uvrPlus", "uvrMinus",
                                                         "u1",      "u2",       "cadence"};

// The inputs of a sheet: text keys to text values, kept in ascending byte order of the keys.
using IteInputs = std::map<std::string, std::string>;

struct Issue {
  std::string field;
  std::string message;
  bool operator==(const Issue&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    // `field` is also a member here: name the declaration helper in full.
    return record("Issue", UnknownKeys::kIgnore, qv::json::field("field", &Issue::field),
                  qv::json::field("message", &Issue::message));
  }
};

// A JSON object (null and every other kind refused), written with its keys in ascending byte order.
struct JsonObject {
  nlohmann::json json = nlohmann::json::object();
  bool operator==(const JsonObject& o) const { return qv::json::values_equal(json, o.json); }
};

struct Calculation {
  std::string rule_version;
  std::string workbook_hash;
  std::string status;
  std::vector<Issue> issues;
  std::optional<std::string> table;
  std::optional<std::string> source;
  JsonObject values;
  bool operator==(const Calculation&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Calculation", UnknownKeys::kIgnore, field("ruleVersion", &Calculation::rule_version),
                  field("workbookHash", &Calculation::workbook_hash), field("status", &Calculation::status),
                  field("issues", &Calculation::issues), field("table", &Calculation::table),
                  field("source", &Calculation::source), field("values", &Calculation::values));
  }
};

// The calculation of `inputs` with the embedded descriptor (parsed once per process).
Result<Calculation> compute_ite_calculation(const IteInputs& inputs);
// The same with a descriptor the caller parsed (null: the descriptor could not be parsed).
Result<Calculation> compute_ite_calculation(const IteInputs& inputs, const nlohmann::json* descriptor);

// The value with Unicode white space removed at both ends; empty when the key is absent.
std::string_view trimmed_input(const IteInputs& inputs, std::string_view key);
// The number rule: comma or point as decimal separator, no unit, no inner blank, finite, at most 1e9 in
// magnitude. A blank value gives none silently; an invalid one gives none and appends the issue.
std::optional<double> read_number(const IteInputs& inputs, std::string_view key, Calculation& result);
// The number rule on a text alone (none for blank or invalid).
std::optional<double> parse_ite_number(std::string_view text);
// A decimal number after trimming, with a comma or a point: optional sign, digits with an optional fraction,
// optional exponent; finite, whatever its magnitude.
std::optional<double> parse_decimal_number(std::string_view text);

// Whether the result stopped at the maker's values this version does not supply.
bool tables_not_supplied(const Calculation& calculation);

// Whether all seven "measured_" inputs are non-blank.
bool all_measurements_entered(const IteInputs& inputs);

// JSON texts of the stored forms; Validation kInvalidDataMessage when they cannot be written.
Result<std::string> inputs_to_json(const IteInputs& inputs);
Result<std::string> calculation_to_json(const Calculation& calculation);

// Reading a whole JSON text (white space may follow). Unknown keys are skipped.
qv::json::ReadResult<Calculation> parse_calculation(std::string_view text);
// A JSON object whose every value is a string.
qv::json::ReadResult<IteInputs> parse_ite_inputs(std::string_view text);

// The citation of the reference for a table of the descriptor (annex and page as written in it).
std::string table_source(std::string_view table, const nlohmann::json& annex, const nlohmann::json& page);

}  // namespace qv::protocol::ite

namespace qv::json {

template <>
struct Codec<qv::protocol::ite::JsonObject> {
  template <class S>
  static bool read(S& s, qv::protocol::ite::JsonObject& v) {
    if (s.peek() != Kind::kObject) return s.fail_type("a map");
    return s.read_any(v.json);
  }
  static void write(Out& o, const qv::protocol::ite::JsonObject& v) { write_value(o, v.json); }
  static nlohmann::json to_value(const qv::protocol::ite::JsonObject& v) { return v.json; }
};

}  // namespace qv::json
