/*
 * Validates cable sheets, decides whether a change to one may go through, and turns sheets into
 * French text: change lines, missing items and printed-sheet warnings. A change enters at
 * authorize_cable_change, which first asks is_valid_cable_sheet; that runs the field validation
 * and, for a deleted sheet, a comparison with its tombstone. A refusal is a code, which
 * cable_rule_error turns into an error for the user, running the validation again to recover the
 * reason. Validation lets many gaps through; cable_completeness_issues lists those, while
 * cable_sheet_warnings cross-checks values that are each valid on their own. Both read the check
 * picked by latest_check. The functions share no mutable state.
 */
#include "protocol/cable/rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "domain/text.hpp"
#include "protocol/cable/text.hpp"
#include "protocol/validity.hpp"

namespace qv::protocol::cable {

namespace {

using Message = std::optional<std::string_view>;

// These texts are fragments: cable_rule_error places them after "Fiche câble invalide : " and adds
// the full stop, hence no capital and no final punctuation. They are returned as views, which stay
// valid because they point at literals.
constexpr std::string_view kNameEmpty = "identification du câble à renseigner";
constexpr std::string_view kNameTooLong = "identification du câble trop longue";
constexpr std::string_view kNameSlash = "identification du câble : « / » et « \\ » interdits";
constexpr std::string_view kStateUnknown = "état du câble inconnu";
constexpr std::string_view kPosteInvalid = "poste du câble invalide";
constexpr std::string_view kCentreInvalid = "centre du câble invalide";
constexpr std::string_view kTextTooLong = "texte trop long";
constexpr std::string_view kLengthOrPk = "longueur ou PK invalide";
constexpr std::string_view kLaidOn = "date de pose invalide (AAAA-MM-JJ)";
constexpr std::string_view kTooManyRows = "trop de tronçons, de BJ ou de vérifications";
constexpr std::string_view kRowIds = "identifiants de lignes invalides";
constexpr std::string_view kSegment = "tronçon invalide";
constexpr std::string_view kJunction = "boîte de jonction invalide (PK ou date AAAA-MM-JJ)";
constexpr std::string_view kCheck = "vérification technique invalide (type, date AAAA-MM-JJ ou valeurs)";
constexpr std::string_view kMatrix =
    "matrice d'isolement invalide (valeurs en MΩ, « >2000 » au-delà du calibre)";
constexpr std::string_view kEvent = "intervention invalide (nature ou date AAAA-MM-JJ)";

constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxJunctions = 64;
constexpr std::size_t kMaxChecks = 200;
constexpr std::size_t kMaxEvents = 200;
constexpr std::size_t kMaxMatrixEntries = 25'424;
// Tighter than parse_matrix_key, which takes numbers up to 65535, so a key such as "300-1" parses
// and is refused by this bound instead.
constexpr std::uint16_t kMaxMatrixElement = 224;
constexpr std::size_t kPrintedRows = 16;
constexpr std::uint32_t kInsulationLines = 56;
// A matrix with 8 low cells names the first 6 and ends with " et 2 autre(s)", which keeps the
// warning to one readable line.
constexpr std::size_t kNamedLowCells = 6;

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool any_text_too_long(std::initializer_list<std::string_view> texts, std::size_t max = 120) {
  for (auto t : texts)
    if (!check_text_chars(t, max)) return true;
  return false;
}

// An absent value passes, because a sheet may be saved before it is measured;
// cable_completeness_issues reports the gap. Both bounds are inclusive, and NaN or infinity is
// refused.
bool in_range(const std::optional<double>& v, double max) {
  if (!v) return true;
  return std::isfinite(*v) && *v >= 0.0 && *v <= max;
}

// An empty date means not filled in yet and is accepted. Refusing other forms matters beyond
// display: latest_check orders dates by comparing their text.
bool date_ok(std::string_view s) { return s.empty() || qv::time::is_calendar_date(s); }

using qv::text::blank;

template <class Row>
bool row_ids_valid(const std::vector<Row>& rows) {
  // The set holds views into the row ids, not copies, so the rows must stay unchanged while it
  // lives.
  std::unordered_set<std::string_view> seen;
  seen.reserve(rows.size());
  for (const auto& r : rows) {
    if (r.id.empty() || !check_text_chars(r.id, 64)) return false;
    // insert reports false for an id already seen. Uniqueness holds within one list, so a section
    // and a junction box may share an id. find_by_id relies on it, since it stops at the first
    // match.
    if (!seen.insert(r.id).second) return false;
  }
  return true;
}

bool matrix_has_invalid_entry(const InsulationMatrix& matrix) {
  for (const auto& [key, value] : matrix) {
    auto cell = parse_matrix_key(key);
    // Both halves need the bound. In "i-j" the first number is the larger, so testing it is
    // enough, but "T-225" parses as first 0 and second 225 and is caught by the second test alone.
    if (!cell || cell->first > kMaxMatrixElement || cell->second > kMaxMatrixElement) return true;
    // A reading beyond the calibre, such as ">2000", is a legitimate entry and passes here.
    if (parse_matrix_value(value).kind == MatrixReading::Kind::kInvalid) return true;
  }
  return false;
}

Message check_row(const TechnicalCheck& c) {
  // The kinds are matched exactly, case included. An empty kind is refused, whereas an empty date
  // or a missing insulation value is not.
  if (!one_of(c.kind, {"mise_en_service", "verification", "intervention", "pose"}) || !date_ok(c.date) ||
      !in_range(c.insulation_wires_mohm, kMaxInsulationMohm) || !in_range(c.insulation_earth_mohm, kMaxInsulationMohm) ||
      any_text_too_long({c.temperature, c.humidity, c.continuity, c.witness_pair, c.agent, c.entity}) ||
      !check_text_chars(c.observations, 4000))
    return kCheck;
  // The size is tested first, so an oversized matrix is refused without parsing its entries.
  // Matrix faults have their own message, reached only when the other fields of the check are
  // good.
  if (c.matrix.size() > kMaxMatrixEntries || matrix_has_invalid_entry(c.matrix)) return kMatrix;
  return std::nullopt;
}

// ---- Change summary -----------------------------------------------------------------------------

void push_field_change(std::vector<std::string>& lines, std::string_view label, const std::string& old_text,
                       const std::string& new_text) {
  // Equal texts give no line, which also covers two empty ones, so the branches below have at
  // least one text to show. With the label "Voie" they give "Voie : A", "Voie effacé (A)" or "Voie
  // : A → B".
  if (old_text == new_text) return;
  std::string line(label);
  if (old_text.empty()) {
    line += " : ";
    line += new_text;
  } else if (new_text.empty()) {
    line += " effacé (";
    line += old_text;
    line += ')';
  } else {
    line += " : ";
    line += old_text;
    line += " → ";
    line += new_text;
  }
  lines.push_back(std::move(line));
}

// Absent becomes an empty text rather than a zero, so push_field_change reports a number being
// filled in or erased as such.
std::string optional_number_text(const std::optional<double>& v) { return v ? plain_number(*v) : std::string(); }

std::string cable_end_text(const CableEnd& end) {
  // Trimming removes the joining space when one part is missing: an empty centre with connection
  // "B" gives "B", and two empty parts give an empty text, which push_field_change treats as
  // unset.
  std::string joined = end.centre + " " + end.connection;
  return std::string(qv::text::trim_white_space(joined));
}

std::string state_text(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

template <class Row>
const Row* find_by_id(const std::vector<Row>& rows, const std::string& id) {
  // A linear scan, called once per row by push_list_changes. The validated list sizes, 64 or 200
  // rows, keep that quadratic cost small. The result points into rows and lasts only as long as
  // they do.
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

template <class Row>
void push_list_changes(std::vector<std::string>& lines, std::string_view label, const std::vector<Row>& current,
                       const std::vector<Row>& previous) {
  // Rows are paired by id, not by position, so reordering a list yields no line. With rows a and b
  // before, and a changed b and a new c now, the result is one added, one removed and one
  // modified.
  std::size_t added = 0;
  std::size_t modified = 0;
  for (const auto& row : current) {
    const Row* before = find_by_id(previous, row.id);
    if (!before) ++added;
    else if (!(*before == row)) ++modified;
  }
  std::size_t removed = 0;
  for (const auto& row : previous)
    if (!find_by_id(current, row.id)) ++removed;
  auto push = [&](std::size_t n, std::string_view what) {
    if (n == 0) return;
    lines.push_back(std::string(label) + " : " + std::to_string(n) + " " + std::string(what));
  };
  push(added, "ajouté(s)");
  push(removed, "retiré(s)");
  push(modified, "modifié(s)");
}

}  // namespace

// ---- Validation ---------------------------------------------------------------------------------

Message validate_fiche_vie_cable(const FicheVieCable& s) {
  // The checks run in a fixed order and the first failure decides the message. Blank comes before
  // the length test so that a name made of spaces is reported as missing.
  if (blank(s.name)) return kNameEmpty;
  if (!check_text_chars(s.name, 120)) return kNameTooLong;
  if (s.name.find_first_of("/\\") != std::string::npos) return kNameSlash;
  if (!cable_state(s.state)) return kStateUnknown;
  if (!check_text_chars(s.poste_id, 64) || !check_text_chars(s.poste, 120)) return kPosteInvalid;
  // A centre id is accepted only together with a poste id. The reverse is allowed: a poste may
  // stand without a centre.
  if (!check_text_chars(s.centre_id, 64) || !check_text_chars(s.centre, 120) ||
      (!s.centre_id.empty() && s.poste_id.empty()))
    return kCentreInvalid;
  if (s.cable_type) {
    // The type is optional, but one that is present must be valid, and its own message is passed
    // on unchanged.
    if (auto m = validate_cable_type(*s.cable_type)) return m;
  }
  // Three limits apply: 120 for short texts, 4000 for observations and 64 for the two timestamps,
  // which are checked as text and not as dates.
  if (any_text_too_long({s.sheet_number, s.track, s.schema, s.origin.centre, s.origin.connection,
                         s.destination.centre, s.destination.connection, s.created_by, s.updated_by}) ||
      !check_text_chars(s.observations, 4000) || any_text_too_long({s.created_at, s.updated_at}, 64))
    return kTextTooLong;
  if (!in_range(s.length_m, 100'000.0) || !in_range(s.pk_km, 2'000.0)) return kLengthOrPk;
  if (!date_ok(s.laid_on)) return kLaidOn;
  // Counting rows before looking at them bounds the work of the id sets and row loops that follow.
  if (s.segments.size() > kMaxSegments || s.junctions.size() > kMaxJunctions || s.checks.size() > kMaxChecks ||
      s.events.size() > kMaxEvents)
    return kTooManyRows;
  if (!row_ids_valid(s.segments) || !row_ids_valid(s.junctions) || !row_ids_valid(s.checks) ||
      !row_ids_valid(s.events))
    return kRowIds;
  for (const auto& seg : s.segments)
    if (!in_range(seg.length_m, 100'000.0) || any_text_too_long({seg.lot, seg.manufacturer, seg.connection}))
      return kSegment;
  for (const auto& j : s.junctions)
    if (!in_range(j.pk_km, 2'000.0) || !date_ok(j.date) ||
        any_text_too_long({j.manufacturer, j.lot, j.fitter, j.entity}))
      return kJunction;
  for (const auto& c : s.checks)
    if (auto m = check_row(c)) return m;
  for (const auto& e : s.events)
    if (!one_of(e.kind, {"pose", "autre", "depose", "reparation", "raccordement", "modification"}) ||
        !date_ok(e.date) || !check_text_chars(e.description, 4000) || any_text_too_long({e.agent, e.entity}))
      return kEvent;
  return std::nullopt;
}

Message validate_cable_settings(const CableSettings& settings) {
  for (const std::string* t : settings.texts())
    if (!check_text_chars(*t, 120)) return kTextTooLong;
  return std::nullopt;
}

// ---- Change rules -------------------------------------------------------------------------------

Message authorize_cable_change(const FicheVieCable& sheet, const FicheVieCable* stored, std::string_view actor,
                               bool is_manager) {
  // Validity is required of everyone, managers included, and comes first, so the later tests can
  // take a deleted sheet to be an exact tombstone.
  if (!is_valid_cable_sheet(sheet)) return kCableInvalid;
  if (stored) {
    // Deletion is final: once the stored sheet is deleted, no change is accepted, not even one
    // that would restore it.
    if (stored->deleted) return kCableDeleted;
    // The creator and creation time are fixed by the first version. A tombstone keeps both, so a
    // deletion passes this test too.
    if (sheet.created_by != stored->created_by || sheet.created_at != stored->created_at)
      return kCableIdentityImmutable;
    if (sheet.deleted && !is_manager) return kCableManagerRequired;
    return std::nullopt;
  }
  // With nothing stored this is a creation: it must not start out deleted, and it must name the
  // actor as its creator.
  if (!sheet.deleted && sheet.created_by == actor) return std::nullopt;
  return kCableInvalidCreation;
}

qv::AppError cable_rule_error(std::string_view code, const FicheVieCable& sheet) {
  if (code == kCableInvalidCreation || code == kCableIdentityImmutable)
    return qv::AppError::validation("Fiche incohérente : rechargez les câbles du chantier.");
  if (code == kCableManagerRequired)
    return qv::AppError::forbidden(
        "La suppression d’une fiche de vie câble est réservée au responsable VT du chantier.");
  // A deleted sheet that is not a tombstone passes the validation: the message then points at the fields.
  std::string_view reason = validate_fiche_vie_cable(sheet).value_or("vérifiez les champs");
  return qv::AppError::validation("Fiche câble invalide : " + std::string(reason) + ".");
}

bool is_valid_cable_sheet(const FicheVieCable& sheet) {
  if (validate_fiche_vie_cable(sheet)) return false;
  if (!sheet.deleted) return true;
  // A deleted sheet must equal its own tombstone field by field. One that still carries a track or
  // a section is refused even though its fields validate.
  return sheet == cable_sheet_tombstone(sheet);
}

FicheVieCable cable_sheet_tombstone(const FicheVieCable& sheet) {
  // Starting from a default sheet clears whatever is not copied below. The name and state stay
  // because validation demands them. A field added to FicheVieCable is dropped on deletion unless
  // it is copied here, and is_valid_cable_sheet then refuses deleted sheets that still hold it.
  // Applying this to a tombstone gives the same tombstone, which that comparison depends on.
  FicheVieCable t;
  t.name = sheet.name;
  t.poste_id = sheet.poste_id;
  t.poste = sheet.poste;
  t.centre_id = sheet.centre_id;
  t.centre = sheet.centre;
  t.state = sheet.state;
  t.created_by = sheet.created_by;
  t.created_at = sheet.created_at;
  t.deleted = true;
  return t;
}

// ---- Change summary -----------------------------------------------------------------------------

std::vector<std::string> cable_change_summary(const FicheVieCable& current, const FicheVieCable& previous) {
  // The parameters take the current sheet first, but push_field_change takes the old text first.
  // Values are compared as rendered, so PKs 12.3451 and 12.3452, both shown as "12+345", give no
  // line.
  std::vector<std::string> lines;
  push_field_change(lines, "Identification", previous.name, current.name);
  push_field_change(lines, "Fiche n°", previous.sheet_number, current.sheet_number);
  push_field_change(lines, "Type", previous.cable_type ? previous.cable_type->name : std::string(),
                    current.cable_type ? current.cable_type->name : std::string());
  push_field_change(lines, "Longueur (m)", optional_number_text(previous.length_m),
                    optional_number_text(current.length_m));
  push_field_change(lines, "Voie", previous.track, current.track);
  push_field_change(lines, "PK", previous.pk_km ? format_pk(*previous.pk_km) : std::string(),
                    current.pk_km ? format_pk(*current.pk_km) : std::string());
  push_field_change(lines, "État", state_text(previous.state), state_text(current.state));
  push_field_change(lines, "Date de pose", previous.laid_on, current.laid_on);
  push_field_change(lines, "Schéma", previous.schema, current.schema);
  push_field_change(lines, "Origine", cable_end_text(previous.origin), cable_end_text(current.origin));
  push_field_change(lines, "Destination", cable_end_text(previous.destination), cable_end_text(current.destination));
  push_list_changes(lines, "Tronçons", current.segments, previous.segments);
  push_list_changes(lines, "Boîtes de jonction", current.junctions, previous.junctions);
  push_list_changes(lines, "Vérifications", current.checks, previous.checks);
  push_list_changes(lines, "Interventions", current.events, previous.events);
  // The text can run to 4000 characters, so the change is announced without quoting it.
  if (current.observations != previous.observations) lines.emplace_back("Observations modifiées");
  return lines;
}

std::string format_pk(double v) {
  double whole = std::trunc(v);
  std::int64_t km = 0;  // every branch below sets it
  // Converting a double outside the integer's range is undefined in C++, so NaN and values too
  // large either way are settled before the cast.
  if (std::isnan(whole)) km = 0;
  else if (whole >= 9223372036854775807.0) km = std::numeric_limits<std::int64_t>::max();  // 2^63 itself too
  // -2^63 itself casts exactly, so `<` here would answer the same.
  else if (whole <= -9223372036854775808.0) km = std::numeric_limits<std::int64_t>::min();
  else km = static_cast<std::int64_t>(whole);
  double metres_f = std::fabs(std::round((v - whole) * 1000.0));
  // For an infinite input v - whole is NaN, which must not reach the cast; the metres then read as
  // 0.
  std::uint64_t metres = std::isfinite(metres_f) ? static_cast<std::uint64_t>(metres_f) : 0;
  std::string m = std::to_string(metres);
  // Keeps the metres aligned: 2.05 gives 50 metres, printed as "2+050".
  if (m.size() < 3) m.insert(0, 3 - m.size(), '0');  // at 3 digits already, padding by none is the same
  return std::to_string(km) + "+" + m;
}

// ---- Completeness -------------------------------------------------------------------------------

const TechnicalCheck* latest_check(const std::vector<TechnicalCheck>& checks) {
  const TechnicalCheck* best = nullptr;
  for (const auto& c : checks)
    if (!best || c.date >= best->date) best = &c;
  return best;
}

std::vector<std::string> cable_completeness_issues(const FicheVieCable& s) {
  std::vector<std::string> out;
  auto add = [&](bool missing, std::string_view text) {
    if (missing) out.emplace_back(text);
  };
  add(!s.cable_type, "type de câble");
  // Validation accepts a length of 0, but it counts as missing here. A PK of 0 is a real position,
  // so only its absence is reported below.
  add(!s.length_m || !(*s.length_m > 0.0), "longueur du câble");
  add(blank(s.track), "voie");
  add(!s.pk_km, "PK");
  add(blank(s.schema), "schéma");
  add(blank(s.origin.centre), "centre d'origine");
  add(blank(s.origin.connection), "raccordement d'origine");
  add(blank(s.destination.centre), "centre de destination");
  add(blank(s.destination.connection), "raccordement de destination");
  add(s.segments.empty(), "au moins un tronçon");
  // Asks only for some box once there are two sections; the exact number is compared in
  // cable_sheet_warnings.
  add(s.segments.size() >= 2 && s.junctions.empty(), "boîtes de jonction entre tronçons");
  const TechnicalCheck* c = latest_check(s.checks);
  // Without a check, this single line replaces the separate items below, which would otherwise
  // dereference a null pointer.
  if (!c) {
    out.emplace_back("vérification technique");
    return out;
  }
  add(blank(c->date), "date de la vérification");
  add(blank(c->temperature) || blank(c->humidity), "état atmosphérique");
  add(blank(c->continuity), "continuité");
  add(blank(c->witness_pair), "paire témoin");
  add(!c->insulation_wires_mohm, "isolement entre conducteurs");
  add(!c->insulation_earth_mohm, "isolement conducteurs / terre");
  add(blank(c->agent), "agent VT");
  add(blank(c->entity), "entité");
  return out;
}

// ---- Printed-sheet warnings ---------------------------------------------------------------------

std::optional<double> admissible_insulation(const FicheVieCable& sheet) {
  // Also guards the division: without a finite, positive length there is no limit to compare with,
  // and the caller skips the insulation warnings.
  if (!sheet.length_m || !std::isfinite(*sheet.length_m) || !(*sheet.length_m > 0.0)) return std::nullopt;
  double km = *sheet.length_m / 1000.0;
  // 10 for a cable in service, 100 for a new one (and for a state outside the set), over its length in km.
  switch (cable_state(sheet.state).value_or(CableState::kNew)) {
    case CableState::kInService:
      // The limit rises as the cable gets shorter: 500 m is 0.5 km, giving 20 MΩ in service and
      // 200 MΩ when new.
      return 10.0 / km;
    case CableState::kNew:
      return 100.0 / km;
  }
  return 100.0 / km;
}

std::vector<std::string> matrix_cells_below_admissible(const InsulationMatrix& matrix, double admissible) {
  std::vector<std::string> out;
  for (const auto& [key, value] : matrix) {
    auto r = parse_matrix_value(value);
    // Readings beyond the calibre are left out because their true value is unknown, and unreadable
    // ones because they have none. A value equal to the limit is not low. A cell "3-1" holding "5"
    // under a limit of 20 is listed as "3/1 (5 MΩ)".
    if (r.kind == MatrixReading::Kind::kMeasured && r.value < admissible)
      out.push_back(matrix_cell_label(key) + " (" + value + " MΩ)");
  }
  return out;
}

std::vector<std::string> cable_sheet_warnings(const FicheVieCable& s) {
  std::vector<std::string> out;
  const std::size_t n = s.segments.size();
  const std::size_t j = s.junctions.size();

  // 1. Section lengths against the cable's.
  if (n > 0 && s.length_m &&
      std::all_of(s.segments.begin(), s.segments.end(), [](const Segment& g) { return g.length_m.has_value(); })) {
    double sum = 0.0;
    for (const auto& g : s.segments) sum += *g.length_m;
    double length = *s.length_m;
    // The tolerance is 0.5 % of the cable length but at least 1 m: 5 m for a 1000 m cable, 1 m for
    // a 100 m one.
    if (std::fabs(length - sum) > std::max(0.005 * length, 1.0))
      out.push_back("Les tronçons totalisent " + fixed_number(sum, 0) + " m pour un câble de " +
                    fixed_number(length, 0) + " m.");
  }
  // 2. One junction box between consecutive sections.
  if (n >= 2 && j != n - 1)
    out.push_back(std::to_string(n) + " tronçons demandent " + std::to_string(n - 1) + " boîte(s) de jonction, " +
                  std::to_string(j) + " saisie(s).");
  // 3. Junction boxes in order along the cable.
  {
    // Either direction is accepted, since a cable may run towards lower PKs. PKs 1, 2 and 1.5
    // clear both flags, the first step ruling out falling and the second ruling out rising. Equal
    // neighbours clear neither.
    bool up = true;
    bool down = true;
    std::optional<double> last;
    std::size_t seen = 0;
    for (const auto& b : s.junctions) {
      // A box without a PK is skipped, so the next known PK is compared with the last known one.
      if (!b.pk_km) continue;
      ++seen;
      if (last) {
        if (*b.pk_km < *last) up = false;
        if (*b.pk_km > *last) down = false;
      }
      last = b.pk_km;
    }
    // Neither rising nor falling takes three PKs: the count only spells out that one or two never warn.
    if (seen >= 2 && !up && !down) out.emplace_back("Les PK des boîtes de jonction ne se suivent pas depuis l'origine.");
  }
  // 4. Junction boxes beyond the cable's length.
  if (j > 0 && s.length_m && s.pk_km) {
    // The reach is in km, with 1 m of margin. It applies both ways from the cable's PK: for 500 m
    // at PK 10, a box at 9.6 passes and one at 10.6 is reported.
    double reach = *s.length_m / 1000.0 + 0.001;
    for (const auto& b : s.junctions) {
      if (b.pk_km && std::fabs(*b.pk_km - *s.pk_km) > reach) {
        out.push_back("BJ au PK " + format_pk(*b.pk_km) + " : hors de la longueur du câble depuis le PK " +
                      format_pk(*s.pk_km) + ".");
        // One box is enough to prompt a correction, so the first one found in list order is the
        // only one named.
        break;
      }
    }
  }
  // 5. Rows of the printed sheet.
  if (n > kPrintedRows || j > kPrintedRows)
    out.push_back("La fiche de vie imprimée contient " + std::to_string(kPrintedRows) + " tronçons et " +
                  std::to_string(kPrintedRows) + " BJ au plus : une fiche suite sera nécessaire.");
  // 6. Lines of the insulation sheet.
  if (s.cable_type && element_count(*s.cable_type) > kInsulationLines)
    out.push_back("La fiche d'isolement compte " + std::to_string(kInsulationLines) +
                  " lignes : ce câble en demande davantage.");

  auto admissible = admissible_insulation(s);
  const TechnicalCheck* check = latest_check(s.checks);
  // Steps 7 to 9 read the latest check, and both pointer and limit are dereferenced from here on.
  if (!admissible || !check) return out;
  const double a = *admissible;
  // 7. Lowest insulation values.
  auto low = [&](const std::optional<double>& v, std::string_view label) {
    // A missing value is silent here, as cable_completeness_issues already asks for it.
    if (v && *v < a)
      out.push_back("Isolement " + std::string(label) + " de " + plain_number(*v) + " MΩ inférieur à l'admissible " +
                    fixed_number(a, 1) + " MΩ.");
  };
  low(check->insulation_wires_mohm, "entre conducteurs");
  low(check->insulation_earth_mohm, "conducteurs / terre");
  // 8. Matrix cells below the admissible value.
  auto cells = matrix_cells_below_admissible(check->matrix, a);
  if (!cells.empty()) {
    std::string line = "Matrice : " + std::to_string(cells.size()) + " case(s) sous l'admissible : ";
    for (std::size_t i = 0; i < cells.size() && i < kNamedLowCells; ++i) {
      if (i) line += ", ";
      line += cells[i];
    }
    if (cells.size() > kNamedLowCells) line += " et " + std::to_string(cells.size() - kNamedLowCells) + " autre(s)";
    line += '.';
    out.push_back(std::move(line));
  }
  // 9. Cells beyond the cable's elements.
  if (s.cable_type) {
    std::uint32_t e = element_count(*s.cable_type);
    for (const auto& [key, value] : check->matrix) {
      auto cell = parse_matrix_key(key);
      // Earth is element 0 and so never exceeds the count; for "T-n" the second number decides. A
      // quad type with a count of 14 has 28 elements, so "29-1" triggers the warning, once for the
      // whole matrix. A key that does not parse is skipped.
      if (cell && (cell->first > e || cell->second > e)) {
        out.push_back("La matrice contient des mesures au-delà des " + std::to_string(e) + " éléments du câble.");
        break;
      }
    }
  }
  return out;
}

}  // namespace qv::protocol::cable
