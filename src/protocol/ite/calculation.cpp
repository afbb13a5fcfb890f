/*
 * Turns a map of text inputs into a calculation sheet by looking values up in a JSON descriptor of
 * tables. Problems with what the user entered are collected as issues inside the Calculation,
 * while oversized input or a descriptor of the wrong shape fails the whole Result. The first steps
 * only gather numbers and issues and choose a table; once these steps have passed without an
 * issue, the row for the retained length is copied out and the steps after it build on that row.
 * Status is rewritten several times along the way, so the order of the steps decides the final
 * one. The remaining functions read numbers from text and convert inputs and calculations to and
 * from JSON.
 */
#include "protocol/ite/calculation.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "protocol/ite/descriptor.hpp"

namespace qv::protocol::ite {
namespace {

using nlohmann::json;

// Inclusive bound applied by parse_ite_number only; parse_decimal_number accepts larger finite
// values.
constexpr double kMaxMagnitude = 1'000'000'000.0;
// Exclusive lower limit of the retained length in metres: 23 is refused, 23.1 is accepted.
constexpr double kShortestBand = 23.0;

// The names under which the 17 cells of a table row are published, by position.
constexpr std::array<std::string_view, 17> kRowCells = {
    "tableLength", "interval",   "emissionTurns", "receptionTurns", "receiverBridge", "uvePlusMin",
    "uvePlusMax",  "uveMinusMin", "uveMinusMax",  "uvrPlusMin",     "uvrPlusMax",     "uvrMinusMin",
    "uvrMinusMax", "u1Min",       "u1Max",        "u2Min",          "u2Max"};

// A blank entry here raises one issue per key. "monoEmitter" is left out because only the monorail
// cases of select_table depend on it.
constexpr std::array<std::string_view, 9> kRequired = {"line",      "post",        "zone",
                                                       "electrification", "mounting", "technology",
                                                       "frequency", "termination", "betType"};

// The one error for a descriptor that is absent or has an unexpected shape. It is a storage error,
// not a validation error, since changing the inputs cannot cure it.
AppError tables_unavailable() { return AppError::storage(kTablesUnavailableMessage); }

bool is_todo(const json& cell) { return cell.is_string() && cell.get_ref<const std::string&>() == kTodoCell; }

// Issues are appended without removing duplicates, so one field can carry several: a blank
// termination gets the required-field message in step 3 and a combination message in step 7.
void push_issue(Calculation& result, std::string_view field, std::string message) {
  result.issues.push_back(Issue{std::string(field), std::move(message)});
}

// A row of the maker's tables that this version does not supply: said once for the input that chose it; no value is
// made up in its place.
void not_supplied(Calculation& result, std::string_view field, const std::string& where) {
  // The prefix must stay at the very start of the message, because tables_not_supplied recognises
  // these issues by it and the final status depends on that.
  push_issue(result, field,
             std::string(kTablesNotSuppliedPrefix) + " (" + where +
                 ") : les valeurs calculées restent à compléter sur la fiche ; la saisie est conservée.");
}

// A missing key, an empty text and a text of white space all count as blank.
bool is_blank(const IteInputs& inputs, std::string_view key) { return trimmed_input(inputs, key).empty(); }

// The shortest decimal text of a number, without a fraction when it is whole (2000, 150.5).
std::string shortest_number(double v) {
  std::string out;
  qv::json::write_double(out, v);
  // "2000.0" loses its last two characters and becomes "2000"; "150.5" does not end in ".0" and is
  // kept.
  if (out.size() > 2 && out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

bool starts_with_cit(std::string_view termination) {
  return termination.size() >= 3 && termination.substr(0, 3) == "CIT";
}

// Step 7: the table of the combination, or none.
std::optional<std::string_view> select_table(std::string_view elec, std::string_view tech, std::string_view mount,
                                             std::string_view term, std::string_view emitter) {
  // Comparisons are exact, so "1,5KV" with a comma and capitals matches and "1.5kV" does not. The
  // returned views point at string literals and stay valid after the call. Each name is also a key
  // under "tables" in the descriptor, and step 10 compares against "Mono poste commun", so a name
  // cannot be changed here alone.
  const bool v15 = elec == "1,5KV";
  const bool v25 = elec == "25KV";
  const bool birail = tech == "Birail";
  const bool mono = tech == "Monorail";
  const bool line = mount == "Ligne";
  const bool post = mount == "Poste";
  if (v15 && birail && line && term == "CIT 1400CT1") return "Birail RE=10";
  if (v15 && birail && post && term == "CIT 1400CT1") return "Birail RE 20";
  if (v15 && birail && line && term == "CIT 1000CT3") return "1k5 CIT1000 ligne";
  if (v15 && birail && post && term == "CIT 1000CT3") return "1k5 CIT1000 poste";
  if (v15 && mono && post && term == "TV-TH1" && emitter == "Individuel") return "1k5 Monorail";
  const bool cit25 = term == "CIT 180AT" || term == "CIT 430AT";
  if (v25 && birail && line && cit25) return "25kV Birail ligne";
  if (v25 && birail && post && cit25) return "25kV Birail poste";
  if (v25 && mono && post && term == "TV-THD2" && emitter == "Commun") return "Mono poste commun";
  if (v25 && mono && post && term == "TV-TH1" && emitter == "Individuel") return "Mono poste ind";
  return std::nullopt;
}

// Step 7: why no table fits, the first reason that applies.
std::string combination_message(std::string_view elec, std::string_view tech, std::string_view mount,
                                std::string_view term, std::string_view emitter) {
  // Called only after select_table found nothing. The tests run from specific to general: 25KV,
  // Birail and "CIT 1400CT1" stop at the first one, which can name the right replacements.
  const std::string t(term);
  if (elec == "25KV" && tech == "Birail" && (term == "CIT 1000CT3" || term == "CIT 1400CT1")) {
    return "Le " + t +
           " ne s’utilise qu’en 1,5 kV : en 25 kV birail, choisissez un CIT 180AT ou un CIT 430AT (IN 3630 § 7.6).";
  }
  if (elec == "1,5KV" && tech == "Birail" && (term == "CIT 180AT" || term == "CIT 430AT")) {
    return "Le " + t +
           " ne s’utilise qu’en 25 kV : en 1,5 kV birail, choisissez un CIT 1000CT3 ou un CIT 1400CT1 (IN 3630 § 7.6).";
  }
  // The two voltage mismatches are already handled above, so this catches a termination that is
  // not a CIT at all, a blank one included.
  if (tech == "Birail" && !starts_with_cit(term)) return "En birail, la terminaison est un CIT (TV-TH1 et TV-THD2 : monorail).";
  if (tech == "Monorail") {
    if (starts_with_cit(term)) {
      return "En monorail, la terminaison est un transformateur TV-TH1 (ou TV-THD2 en 25 kV à émetteur commun).";
    }
    // Tested before voltage and emitter, because no monorail table exists for "Ligne" whatever
    // those are.
    if (mount == "Ligne") return "Le CdV monorail se monte seulement en « type poste » (IN 3630 § 7.6).";
    if (elec == "25KV" && term == "TV-THD2" && emitter != "Commun") return "Le TV-THD2 s’utilise avec un émetteur commun.";
    if (elec == "25KV" && term == "TV-TH1" && emitter != "Individuel") {
      return "Le TV-TH1 s’utilise avec un émetteur individuel.";
    }
    if (elec == "1,5KV") return "En 1,5 kV, le CdV monorail utilise un TV-TH1 à émetteur individuel.";
  }
  // Reached, for example, when the technology is blank or when a birail termination starts with
  // "CIT" but is none of the four known ones.
  return "Combinaison de montage, électrification et matériel non couverte.";
}

using ::qv::json::member;

// A missing key and a value that is not an array both give null, so callers need a single test.
const json* array_member(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

// The first row whose first cell (a number) is at least `value`; a row that does not start with a number
// is a damaged descriptor.
Result<const json*> find_bound_row(const json& rows, double value) {
  // Relies on the rows being in ascending order of their first cell, which is an inclusive upper
  // bound. With bounds 50 and 100, 50 picks the first row and 50.1 the second. Rows after the
  // match are not examined. A value above the last bound fails like a damaged descriptor, so
  // callers check the range of user input beforehand. The pointer refers into `rows`.
  for (const json& row : rows) {
    if (!row.is_array() || row.empty() || !row[0].is_number()) return fail(tables_unavailable());
    if (row[0].get<double>() >= value) return &row;
  }
  return fail(tables_unavailable());
}

}  // namespace

// Gives an empty view for a missing key. Otherwise the view refers to text held by `inputs`, so
// the map must outlive it and stay unchanged.
std::string_view trimmed_input(const IteInputs& inputs, std::string_view key) {
  auto it = inputs.find(std::string(key));
  if (it == inputs.end()) return {};
  return text::trim_white_space(it->second);
}

std::optional<double> parse_ite_number(std::string_view raw) {
  auto value = parse_decimal_number(raw);
  if (!value || std::fabs(*value) > kMaxMagnitude) return std::nullopt;
  return value;
}

// The text is checked against a strict grammar before from_chars sees it, because from_chars would
// also accept words such as "inf" and "nan". " -12,5 " is trimmed, becomes "-12.5", is converted
// as "12.5" and gets its sign back at the end. "1.234,5" turns into "1.234.5" and is refused,
// since the scan stops at the second point.
std::optional<double> parse_decimal_number(std::string_view raw) {
  std::string s(text::trim_white_space(raw));
  if (s.empty()) return std::nullopt;
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  // Optional sign, digits with an optional fraction (12, 12.5, .5, 5.), optional exponent; nothing else.
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  // Position just after the sign; the conversion works on the text from here on.
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    // An exponent mark needs at least one digit: "12e" and "12e+" are refused.
    if (exponent == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars reads neither a leading "+" nor a bare "5." the same way everywhere: give it a plain form.
  std::string plain = s.substr(mantissa);
  // "5.e3" becomes "5.0e3" and ".5" becomes "0.5".
  if (auto dot = plain.find('.'); dot != std::string::npos) {
    const bool bare_end = dot + 1 == plain.size() || plain[dot + 1] == 'e' || plain[dot + 1] == 'E';
    if (bare_end) plain.insert(dot + 1, "0");
    if (dot == 0) plain.insert(0, "0");
  }
  double value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::general);
  // Covers magnitudes too small for a double as well as too large: "1e-999" gives no value, just
  // as "1e999" does.
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  if (s[0] == '-') value = -value;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Blank input yields no value and no issue; only text that cannot be read, or exceeds the
// magnitude limit, is reported. Callers that need the number must report its absence themselves,
// so an unreadable reception resistance produces two issues, one here and one in step 10.
std::optional<double> read_number(const IteInputs& inputs, std::string_view key, Calculation& result) {
  const std::string_view value = trimmed_input(inputs, key);
  if (value.empty()) return std::nullopt;
  auto number = parse_ite_number(value);
  if (!number) push_issue(result, key, std::string(kInvalidNumberMessage));
  return number;
}

// Looks only at presence, not at whether the texts are numbers; step 18 of the calculation reads
// and judges them.
bool all_measurements_entered(const IteInputs& inputs) {
  for (std::string_view name : kMeasurementNames) {
    if (is_blank(inputs, "measured_" + std::string(name))) return false;
  }
  return true;
}

// Only the annex, the page and the closing table name vary; the rest of the citation is fixed
// text.
std::string table_source(std::string_view table, const json& annex, const json& page) {
  std::string out = "IN03630 · version 02 du 07/08/2009 · annexe ";
  out += qv::json::to_text(annex);
  out += " · page ";
  out += qv::json::to_text(page);
  out += " ; stabilisation : annexe 17 §1 ; CIT : annexe 17 §2–3 ; fréquences : §6.3 et §10.1 ; classeur : ";
  out += table;
  return out;
}

// The shared descriptor may be null: the other overload then fails with the storage error, after
// its size guard.
Result<Calculation> compute_ite_calculation(const IteInputs& inputs) {
  return compute_ite_calculation(inputs, shared_workbook_descriptor());
}

// The sheet can come back early, in step 7 when no table fits and in step 12 when any issue
// exists. Both returns carry the incomplete status set at the start, along with the values
// computed so far.
Result<Calculation> compute_ite_calculation(const IteInputs& inputs, const json* descriptor) {
  // 1. Size guard, before anything else.
  if (inputs.size() > kMaxInputs) return fail(AppError::validation(kTooLargeMessage));
  // The limits are in bytes, so an accented letter in UTF-8 counts for more than one.
  for (const auto& [key, value] : inputs) {
    if (key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) return fail(AppError::validation(kTooLargeMessage));
  }
  // 2. The descriptor.
  if (!descriptor || !descriptor->is_object()) return fail(tables_unavailable());
  const json& d = *descriptor;
  Calculation r;
  r.rule_version = std::string(kRuleVersion);
  r.workbook_hash = std::string(kWorkbookHash);
  r.status = std::string(kStatusIncomplete);
  // A reference into `r`, so each value written below is already part of the sheet that an early
  // return hands back.
  json& values = r.values.json;

  // 3, 4. Required fields and the transmitter type.
  for (std::string_view key : kRequired) {
    if (is_blank(inputs, key)) push_issue(r, key, std::string(kRequiredMessage));
  }
  const std::string_view bet = trimmed_input(inputs, "betType");
  // A blank type is skipped here because the loop above has already reported it.
  if (!bet.empty() && bet != "N.S1-BET-24-CC-4F") push_issue(r, "betType", "Type BET non couvert par ce classeur.");

  // 5. Numbers.
  const auto km_start = read_number(inputs, "kmStart", r);
  const auto km_end = read_number(inputs, "kmEnd", r);
  const auto length = read_number(inputs, "length", r);
  const auto antennas_in = read_number(inputs, "antennas", r);
  const auto r_emission = read_number(inputs, "resistanceEmission", r);
  const auto r_reception = read_number(inputs, "resistanceReception", r);

  // 6. Lengths.
  bool length_available = false;
  double calculated = 0;
  if (km_start && km_end) {
    // Metres kept to the micrometre: the rounding removes the error of the subtraction.
    calculated = std::round(std::fabs(*km_end - *km_start) * 1'000'000'000.0) / 1'000'000.0;
    values["calculatedLength"] = calculated;
    length_available = true;
  } else if (length) {
    length_available = true;
  }
  // An entered length takes precedence over the calculated one, which is still published. With a
  // length of 150 and antennas of 12.5, the retained length is 162.5. With neither source the base
  // is 0, and the retained length is not published.
  const double base = length ? *length : calculated;
  const double antennas = antennas_in ? *antennas_in : 0.0;
  if (antennas < 0) push_issue(r, "antennas", "La longueur des antennes doit être positive ou nulle.");
  // Only an entered length needs this test, as the calculated one cannot be negative.
  if (length && *length <= 0) push_issue(r, "length", "La longueur CDV doit être strictement positive.");
  const double retained = base + antennas;
  if (length_available) values["retainedLength"] = retained;
  else push_issue(r, "length", "Renseignez la longueur CDV ou les deux points kilométriques.");

  // 7. Table.
  const std::string_view elec = trimmed_input(inputs, "electrification");
  const std::string_view tech = trimmed_input(inputs, "technology");
  const std::string_view mount = trimmed_input(inputs, "mounting");
  const std::string_view term = trimmed_input(inputs, "termination");
  const std::string_view emitter = trimmed_input(inputs, "monoEmitter");
  const auto table_name = select_table(elec, tech, mount, term, emitter);
  // The bands, the resistance rule and the later steps depend on the table, so the calculation
  // cannot go on without one.
  if (!table_name) {
    push_issue(r, "termination", combination_message(elec, tech, mount, term, emitter));
    return r;
  }

  // 8. The table, its longest band and its citation.
  r.table = std::string(*table_name);
  const json* tables = member(d, "tables");
  const json* table = tables ? member(*tables, *table_name) : nullptr;
  const json* rows = table ? array_member(*table, "rows") : nullptr;
  if (!rows || rows->empty() || !rows->back().is_array() || rows->back().empty() || !rows->back()[0].is_number()) {
    return fail(tables_unavailable());
  }
  // The last row is taken as the longest band, which again assumes ascending rows.
  const double max_length = rows->back()[0].get<double>();
  values["maxLength"] = max_length;
  const json* annex = member(*table, "annex");
  const json* page = member(*table, "page");
  if (!annex || !page) return fail(tables_unavailable());
  r.source = table_source(*table_name, *annex, *page);

  // 9. The length band.
  if (length_available && (retained <= kShortestBand || retained > max_length)) {
    push_issue(r, "length", "Longueur retenue hors table : 23 m exclus à " + shortest_number(max_length) + " m inclus.");
  }

  // 10. Resistances.
  const bool common_emitter = *table_name == "Mono poste commun";
  const bool line = mount == "Ligne";
  // The common-emitter table has no limit on the emission resistance, and step 14 does not read
  // that resistance for it.
  if (!common_emitter) {
    const double limit = line ? 10.5 : 21.0;
    if (!r_emission || !(*r_emission > 0 && *r_emission <= limit)) {
      push_issue(r, "resistanceEmission",
                 line ? "Résistance requise : 0 Ω exclus à 10,5 Ω inclus." : "Résistance requise : 0 Ω exclus à 21 Ω inclus.");
    }
  }
  // Zero is allowed here, unlike for the emission resistance.
  if (!r_reception || !(*r_reception >= 0 && *r_reception <= 60)) {
    push_issue(r, "resistanceReception", "Résistance requise : de 0 à 60 Ω inclus.");
  }

  // 11. Frequency.
  const json* frequencies = array_member(d, "Fréquence");
  if (!frequencies) return fail(tables_unavailable());
  const std::string_view frequency = trimmed_input(inputs, "frequency");
  const json* frequency_row = nullptr;
  for (const json& row : *frequencies) {
    // The first row whose name equals the input exactly is used; its other cells are read in step
    // 16.
    if (row.is_array() && !row.empty() && row[0].is_string() && row[0].get_ref<const std::string&>() == frequency) {
      frequency_row = &row;
      break;
    }
  }
  if (!frequency_row) push_issue(r, "frequency", "Sélectionnez F1, F2, F3 ou F4.");

  // 12. Anything so far stops the calculation here.
  if (!r.issues.empty()) return r;

  // 13. The row of the band; a cell this version does not supply is left out.
  const json* row = TRY(find_bound_row(*rows, retained));
  // Cells are matched to kRowCells purely by position, so a row of any other width cannot be named
  // correctly.
  if (row->size() != kRowCells.size()) return fail(tables_unavailable());
  bool missing = false;
  for (std::size_t i = 0; i < kRowCells.size(); ++i) {
    // The key stays absent instead of holding a placeholder; step 18 tests for that absence.
    if (is_todo((*row)[i])) {
      missing = true;
      continue;
    }
    values[std::string(kRowCells[i])] = (*row)[i];
  }
  // One issue covers the row however many of its cells are missing. It names the band by its
  // "interval" cell, or by the row's upper bound when that cell is not usable text.
  if (missing) {
    const json& band = (*row)[1];
    not_supplied(r, "length", std::string(*table_name) + " · " +
                                  (band.is_string() && !is_todo(band) ? band.get<std::string>()
                                                                      : "jusqu’à " + shortest_number((*row)[0].get<double>()) + " m"));
  }

  // 14. Stabilisation.
  values["stabilisationOhm"] = common_emitter ? 80u : (line ? 10u : 20u);
  if (common_emitter) {
    values["stabilisationBridges"] = json::array({"C+ à 1", "/", "/", "/"});
  } else {
    const std::string_view list_name = line ? "Stabilisation R Em" : "stabilisationPoste";
    const json* list = array_member(d, list_name);
    if (!list) return fail(tables_unavailable());
    // The emission resistance is present here: without a common emitter, step 10 reports a missing
    // one and step 12 has then returned.
    const json* stab = TRY(find_bound_row(*list, *r_emission));
    if (stab->size() < 6) return fail(tables_unavailable());
    bool bridges_missing = false;
    // The four bridges in cells 2 to 5 are published together or not at all, so one missing cell
    // withholds the whole set.
    for (std::size_t i = 2; i < 6; ++i) bridges_missing = bridges_missing || is_todo((*stab)[i]);
    if (bridges_missing) not_supplied(r, "resistanceEmission", std::string(list_name));
    else values["stabilisationBridges"] = json::array({(*stab)[2], (*stab)[3], (*stab)[4], (*stab)[5]});
  }

  // 15. Connections of the two windings.
  const bool monorail = tech == "Monorail";
  // Chosen by voltage alone, and used only for birail.
  const std::string_view turns_name = elec == "25KV" ? "CIT 180-430" : "CIT 1400CT1";
  // Cells 2 and 3 are "emissionTurns" and "receptionTurns" in kRowCells, so reordering that array
  // would break this loop.
  for (auto [cell, key] : {std::pair<std::size_t, std::string_view>{2, "emissionConnections"},
                           std::pair<std::size_t, std::string_view>{3, "receptionConnections"}}) {
    // A turns count this version does not supply has no connections either.
    if (is_todo((*row)[cell])) continue;
    // Monorail needs no wiring lookup: the turns count itself goes in the third place.
    if (monorail) {
      values[std::string(key)] = json::array({"/", "/", (*row)[cell]});
      continue;
    }
    const json* turns = array_member(d, turns_name);
    if (!turns) return fail(tables_unavailable());
    const json* found = nullptr;
    for (const json& t : *turns) {
      if (t.is_array() && !t.empty() && qv::json::values_equal(t[0], (*row)[cell])) {
        found = &t;
        break;
      }
    }
    // A turns count absent from the list is an inconsistency between two tables of the descriptor,
    // not a user error, so the whole calculation fails.
    if (!found || found->size() < 4) return fail(tables_unavailable());
    bool wiring_missing = false;
    for (std::size_t i = 1; i < 4; ++i) wiring_missing = wiring_missing || is_todo((*found)[i]);
    if (wiring_missing) {
      not_supplied(r, "termination", std::string(turns_name) + " · " + qv::json::to_text((*row)[cell]) + " spires");
      continue;
    }
    // The wiring is still published, but the issue prevents the status "to verify" in step 17.
    if ((*found)[1].is_string() && (*found)[1].get_ref<const std::string&>() == kNotFeasible) {
      push_issue(r, "termination", "Nombre de spires non réalisable avec les liaisons de la table.");
    }
    values[std::string(key)] = json::array({(*found)[1], (*found)[2], (*found)[3]});
  }

  // 16. Frequency values.
  if (frequency_row->size() < 6) return fail(tables_unavailable());
  values["rutaFrequencyBridge"] = (*frequency_row)[1];
  values["betFrequencyBridge"] = (*frequency_row)[2];
  values["cadence"] = (*frequency_row)[3];
  values["cadenceMin"] = (*frequency_row)[4];
  values["cadenceMax"] = (*frequency_row)[5];

  // 17. Status so far.
  const bool supplied_missing = tables_not_supplied(r);
  r.status = std::string(r.issues.empty() ? kStatusToVerify : kStatusNonConforming);

  // 18. Measurements: each one that changes the status overrides the earlier ones.
  json measurements = json::object();
  for (std::string_view name : kMeasurementNames) {
    const std::string key = "measured_" + std::string(name);
    // A measurement not yet entered leaves the status as it is.
    if (is_blank(inputs, key)) continue;
    auto value = read_number(inputs, key, r);
    if (!value) {
      // The loop order matters: an unreadable measurement followed by one out of bounds ends as
      // non-conforming, while the reverse order ends as incomplete. A conforming one changes
      // nothing.
      r.status = std::string(kStatusIncomplete);
      continue;
    }
    const std::string min_key = std::string(name) + "Min";
    const std::string max_key = std::string(name) + "Max";
    // Bounds this version does not supply leave the measurement without a verdict.
    if (supplied_missing && (!values.contains(min_key) || !values.contains(max_key))) continue;
    // The subscript inserts a null for an absent key, so the `contains` test has to come first.
    // Where no table value was reported missing, an absent bound fails the number check below.
    const json& min = values[min_key];
    const json& max = values[max_key];
    if (!min.is_number() || !max.is_number()) return fail(tables_unavailable());
    const double lo = min.get<double>();
    const double hi = max.get<double>();
    // Both bounds are inclusive: a value equal to the minimum or the maximum conforms.
    const bool conforming = lo <= *value && *value <= hi;
    if (!conforming) r.status = std::string(kStatusNonConforming);
    measurements[std::string(name)] = json{{"max", hi},
                                           {"min", lo},
                                           {"status", conforming ? kMeasurementConforming : kMeasurementNonConforming},
                                           {"value", *value}};
  }
  // Published even when no measurement was entered, as an empty object.
  values["measurements"] = std::move(measurements);
  // Stopped short of the maker's values: incomplete, whatever the measurements said.
  if (supplied_missing) r.status = std::string(kStatusIncomplete);

  // 19. Shunt.
  if (is_blank(inputs, "shunt")) push_issue(r, "shunt", "Shunt à renseigner pour compléter la fiche.");

  // 20. Visa.
  if (r.status == kStatusToVerify && r.issues.empty() && all_measurements_entered(inputs) &&
      trimmed_input(inputs, "technicalVisa") == kValidatedVisa && !is_blank(inputs, "visaAgent") &&
      !is_blank(inputs, "visaDate")) {
    // Reached only from "to verify" with no issue left. A blank shunt does not alter the status
    // itself, but its issue blocks this last step, so the sheet stays to be verified.
    r.status = std::string(kStatusVerified);
  }
  return r;
}

// Works from the message texts alone, so it needs neither the descriptor nor the inputs.
bool tables_not_supplied(const Calculation& calculation) {
  for (const Issue& issue : calculation.issues) {
    if (issue.message.starts_with(kTablesNotSuppliedPrefix)) return true;
  }
  return false;
}

// Keys and values are both checked before conversion, so text that is not valid UTF-8 gives a
// validation failure instead of JSON.
Result<std::string> inputs_to_json(const IteInputs& inputs) {
  for (const auto& [key, value] : inputs) {
    if (!text::is_valid_utf8(key) || !text::is_valid_utf8(value)) return fail(AppError::validation(kInvalidDataMessage));
  }
  return qv::json::to_json(inputs);
}

// Checks the finished text instead of each field, which also covers the values copied from the
// descriptor.
Result<std::string> calculation_to_json(const Calculation& calculation) {
  std::string out = qv::json::to_json(calculation);
  if (!text::is_valid_utf8(out)) return fail(AppError::validation(kInvalidDataMessage));
  return out;
}

// Only reads the stored sheet; nothing is recalculated or compared with the tables.
qv::json::ReadResult<Calculation> parse_calculation(std::string_view text) {
  return qv::json::from_json<Calculation>(text);
}

qv::json::ReadResult<IteInputs> parse_ite_inputs(std::string_view text) {
  return qv::json::from_json<IteInputs>(text);
}

}  // namespace qv::protocol::ite
