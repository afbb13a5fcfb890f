/*
 * Checks a book from its outermost words inward and returns the French text of the first fault
 * met. validate_cahier_vt goes through stamps, cover page, collection sizes, stored visas, then
 * pieces 1, 2, 3, 5 and 4, and hands each sheet to validate_fiche_vt, whose message it prefixes
 * with the sheet's place. Two sets carry state along that walk: the identifiers already taken and
 * the reserve numbers already declared. Rules that need a single sheet stay in validate_fiche_vt,
 * while links between sheets, generics and reserves are tested in the book function. The sets of
 * identifiers hold views into the book's own strings, so the book must not change during a call.
 */
#include "protocol/cahier_vt/validation.hpp"

#include <limits>
#include <set>

#include "domain/text.hpp"
#include "protocol/cahier_vt/counts.hpp"
#include "protocol/cahier_vt/photo.hpp"
#include "domain/time.hpp"

namespace qv::protocol::cahier_vt {

namespace {

using Message = std::optional<std::string>;

using qv::text::blank;
// For dates that may be left out. A caller that requires a date must refuse the empty text itself,
// as the reserve lifts do.
bool date_or_empty(std::string_view s) { return s.empty() || time::is_calendar_date(s); }
bool time_stamp(std::string_view s) { return qv::time::parse_rfc3339_seconds(s).has_value(); }

// Both letter cases pass and nothing is folded, so two spellings of one hash are both accepted as
// they stand.
bool hex_hash(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Not blank and a bounded text of `max`.
bool filled(std::string_view s, std::size_t max) { return !blank(s) && check_text_length(s, max); }

// The span borrows the list's backing array, which lives until the end of the caller's full
// expression; it must not be kept beyond the call.
bool over_300(std::initializer_list<std::string_view> texts) {
  return any_text_over_300(std::span<const std::string_view>(texts.begin(), texts.size()));
}

// The 3 reserved bytes are the separator " : ", so the text is built in a single allocation.
std::string join(std::string_view prefix, std::string_view message) {
  std::string out;
  out.reserve(prefix.size() + 3 + message.size());
  out += prefix;
  out += " : ";
  out += message;
  return out;
}

// ---- One sheet -----------------------------------------------------------------------------------

constexpr std::string_view kBadKindOrId = "type ou identifiant de fiche invalide";
// These four texts are constants because several branches of kind_consistency return the same one.
constexpr std::string_view kNoOperations = "un regroupement ou un relevé ne porte pas d’opérations";
constexpr std::string_view kNotGroup = "installations sur une fiche qui n’est pas un regroupement";
constexpr std::string_view kNotReleve = "matériels sur une fiche qui n’est pas un relevé";
constexpr std::string_view kNotUnit = "pointages sur une fiche qui n’est pas unitaire";

// The name of an installation row in its messages.
std::string_view row_name(const Installation& row) {
  // The view points into the row or to a literal, so it must not outlive the row.
  return blank(row.label) ? std::string_view("sans nom") : std::string_view(row.label);
}
// The name of a material row in its messages.
std::string_view material_name(const Material& m) { return blank(m.function) ? m.designation : m.function; }

// A space is put before `name` but none before `rest`, which brings its own: "installation", "A1",
// " en double" gives "installation A1 en double".
std::string about(std::string_view what, std::string_view name, std::string_view rest) {
  std::string out(what);
  out += ' ';
  out += name;
  out += rest;
  return out;
}

// Refuses content that belongs to another kind of sheet. It looks at presence only, so a sheet
// that lacks the content of its own kind passes, except a group without its generic sheet.
Message kind_consistency(const Fiche& f, FicheKind kind) {
  const bool sections = !f.sections.empty();
  // A generic identifier counts as installation content even with no row, so a unit, releve or
  // generic sheet that carries one is refused.
  const bool installations = !f.installations.empty() || f.generic_id.has_value();
  // The nature word alone is enough: a unit sheet with no material but `material_kind` "new" is
  // refused.
  const bool material = !f.material.empty() || !f.material_kind.empty();
  const bool records = !f.records.empty();
  switch (kind) {
    case FicheKind::kGroup:
      if (sections) return std::string(kNoOperations);
      // Only the form of the identifier is tested here, since one sheet cannot tell whether the
      // generic exists; validate_cahier_vt looks it up.
      if (!f.generic_id || !is_valid_id(*f.generic_id)) return "regroupement sans fiche générique";
      if (material) return std::string(kNotReleve);
      if (records) return std::string(kNotUnit);
      break;
    case FicheKind::kReleve:
      if (sections) return std::string(kNoOperations);
      if (installations) return std::string(kNotGroup);
      if (records) return std::string(kNotUnit);
      break;
    // The one kind that may hold both operations and records; validate_fiche_vt then matches each
    // record to an operation.
    case FicheKind::kUnit:
      if (installations) return std::string(kNotGroup);
      if (material) return std::string(kNotReleve);
      break;
    case FicheKind::kGeneric:
      if (installations) return std::string(kNotGroup);
      if (material) return std::string(kNotReleve);
      if (records) return std::string(kNotUnit);
      break;
  }
  return std::nullopt;
}

}  // namespace

// The bound is in bytes, so accented letters weigh more: with a maximum of 300, 150 "é" of two
// bytes each just fit and 151 do not.
bool check_text_length(std::string_view text, std::size_t max) {
  return text.size() <= max && text.find('\0') == std::string_view::npos;
}

bool any_text_over_300(std::span<const std::string_view> texts) {
  for (std::string_view t : texts)
    if (!check_text_length(t, 300)) return true;
  return false;
}

bool is_valid_id(std::string_view text) { return is_vt_item_id(text); }

// No field is required: a signatory left entirely empty passes, which lets the cover page be
// accepted before anyone has signed.
bool is_valid_signatory(const Signatory& s) {
  return check_text_length(s.name, 300) && check_text_length(s.function, 300) && date_or_empty(s.date) &&
         check_text_length(s.visa, 40);
}

// An optional field that is present but empty is treated differently by each test: an empty
// company identifier passes, an empty logo hash fails because it has not 64 digits.
bool is_valid_party(const Party& p) {
  return filled(p.name, 300) && (!p.company_id || check_text_length(*p.company_id, 100)) &&
         (!p.logo_hash || hex_hash(*p.logo_hash));
}

std::optional<std::uint32_t> reserve_reference_number(std::string_view text) {
  std::string_view t = qv::text::trim_white_space(text);
  // A lone "R" cites nothing, but "R0" yields 0. Since no reserve may be numbered 0, the book
  // check then reports R0 as a missing reserve.
  if (t.size() < 2 || (t[0] != 'R' && t[0] != 'r')) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit so that the 64-bit sum cannot wrap on a long text: n is at most
    // 4294967295 before a step, hence at most 42949672959 after it. "R4294967296" therefore cites
    // nothing.
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

std::optional<std::string> validate_fiche_vt(const Fiche& f, bool generic) {
  const auto kind = fiche_kind(f.kind);
  // The two sides must agree: a generic sheet is refused in piece 4 and any other kind in piece 3.
  // An unknown kind fails first, so `*kind` can be read once the next line has passed.
  const bool kind_ok = kind && (*kind == FicheKind::kGeneric) == generic;
  if (!kind_ok || !is_valid_id(f.id) || f.template_ > 999) return std::string(kBadKindOrId);
  if (!check_text_length(f.template_title, 300) || !check_text_length(f.identification, 300))
    return "identification trop longue (300 caractères maximum)";
  if (!check_text_length(f.observations, 4000)) return "observations trop longues (4 000 caractères maximum)";
  if (!check_text_length(f.created_by, 100)) return "auteur de fiche invalide";
  if (!check_text_length(f.centre, 300) || (f.approval && !is_valid_signatory(*f.approval)))
    return "centre ou approbation de la fiche invalide";
  if (!date_or_empty(f.planned_date) || !date_or_empty(f.done_date))
    return "date de remise prévue ou réalisée invalide";
  // Counts come before the loops to bound their work: 40 sections of at most 120 operations make
  // no more than 4800 identifiers to compare.
  if (f.sections.size() > 40) return "trop de rubriques (40 maximum)";
  if (f.installations.size() > 200) return "trop d’installations (200 maximum par regroupement)";
  if (f.material.size() > 1000) return "trop de matériels (1 000 maximum)";
  if (!(f.material_kind.empty() || f.material_kind == "function" || f.material_kind == "removed" ||
        f.material_kind == "new"))
    return "nature du relevé invalide";

  // One set for the whole sheet, not one per section, because records name their operation by its
  // identifier alone.
  std::set<std::string_view> operations;
  for (const auto& section : f.sections) {
    if (!check_text_length(section.title, 300) || section.operations.size() > 120)
      return "rubrique invalide ou trop d’opérations (120 maximum)";
    for (const auto& op : section.operations) {
      // An ill-formed identifier gets the same message as a repeated one, and is never inserted.
      if (!is_valid_id(op.id) || !operations.insert(op.id).second) return "opération en double";
      if (blank(op.label)) return "une opération n’a pas de libellé";
      if (!check_text_length(op.label, 1000) || !check_text_length(op.tolerance, 300))
        return "libellé ou tolérance d’opération trop long";
    }
  }

  // Placed before the records loop so that a group or releve with records is told they do not
  // belong there. It has no operations, so the loop would otherwise report each record as citing a
  // removed one.
  if (auto m = kind_consistency(f, *kind)) return m;

  for (const auto& [key, r] : f.records) {
    // The rule runs one way: a record needs its operation, but an operation may have no record
    // yet.
    if (!operations.contains(key)) return "pointage d’une opération supprimée";
    if (!check_text_length(r.value, 500) || !check_text_length(r.measure, 200) || !check_text_length(r.name, 300) ||
        !check_text_length(r.visa, 40))
      return "pointage trop long (valeur, nom ou visa)";
    if (!date_or_empty(r.date)) return "date de pointage invalide";
  }

  // Row identifiers are compared with each other only; they enter neither the operations' set nor
  // the book's.
  std::set<std::string_view> rows;
  for (const auto& row : f.installations) {
    std::string_view name = row_name(row);
    if (!is_valid_id(row.id) || !rows.insert(row.id).second) return about("installation", name, " en double");
    if (!check_text_length(row.label, 300) || !check_text_length(row.name, 300) || !check_text_length(row.visa, 40))
      return about("installation", name, " : libellé, nom ou visa trop long");
    if (!date_or_empty(row.date)) return about("installation", name, " : date invalide");
    // The size is tested first and the loop stops at the first bad cell, so an oversized map is
    // never walked.
    bool cells_ok = row.cells.size() <= 120;
    for (auto it = row.cells.begin(); cells_ok && it != row.cells.end(); ++it)
      cells_ok = is_valid_id(it->first) && check_text_length(it->second, 500);
    // Cell keys are checked for form only. Whether they name an operation of the generic sheet
    // needs the book, and is tested there.
    if (!cells_ok) return about("installation", name, " : case invalide");
  }

  std::set<std::string_view> material;
  for (const auto& m : f.material) {
    std::string_view name = material_name(m);
    if (!is_valid_id(m.id) || !material.insert(m.id).second) return about("matériel", name, " en double");
    if (over_300({m.designation, m.symbol, m.maker, m.series_letter, m.series_number, m.function, m.line, m.pk,
                  m.repere, m.ns1_marker, m.origin, m.scan}))
      return about("matériel", name, " : champ trop long");
    if (!date_or_empty(m.manufactured) || !date_or_empty(m.function_date))
      return about("matériel", name, " : date invalide");
    if (!(m.scan_source.empty() || m.scan_source == "carton" || m.scan_source == "relais"))
      return about("matériel", name, " : origine de lecture invalide");
  }
  return std::nullopt;
}

std::optional<std::string> validate_cahier_vt(const CahierVt& b) {
  // Book words and stamps.
  if (!book_kind(b.kind)) return "type de cahier inconnu (VT ou contrôles)";
  if (b.template_ != "ig" && b.template_ != "marche") return "modèle de cahier inconnu (IG ou marché)";
  const bool state_ok = book_state(b.state).has_value();
  // Optional fields are tested only when present. `previous_edition` is checked for form; nothing
  // here looks for the book it names.
  if (!state_ok || (b.trashed_at && !time_stamp(*b.trashed_at)) || !filled(b.creator, 100) ||
      !check_text_length(b.creator_name, 300) || (b.responsible && !filled(*b.responsible, 100)) ||
      !time_stamp(b.created_at) || !time_stamp(b.updated_at) ||
      (b.previous_edition && !is_valid_id(*b.previous_edition)))
    return "état, créateur ou horodatage du cahier invalide";

  // Cover page.
  const Header& h = b.header;
  if (blank(h.title) || blank(h.number)) return "page de garde : nom et numéro du cahier obligatoires";
  if (over_300({h.title, h.number, h.indice, h.establishment, h.uo, h.chantier, h.line, h.location, h.centre}) ||
      !check_text_length(h.perimeter, 4000))
    return "page de garde : un champ est trop long";
  if (!date_or_empty(h.edition_date)) return "page de garde : date d’édition invalide";
  if ((h.establishment_id && !check_text_length(*h.establishment_id, 100)) || (h.logo_hash && !hex_hash(*h.logo_hash)))
    return "page de garde : établissement ou logo invalide";
  // The holders' count is part of the initial value, so with more than 8 the loop does not start.
  bool parties_ok = (!h.client || is_valid_party(*h.client)) && h.holders.size() <= 8;
  for (auto it = h.holders.begin(); parties_ok && it != h.holders.end(); ++it) parties_ok = is_valid_party(*it);
  if (!parties_ok || !check_text_length(h.market, 300) ||
      !(h.zone.empty() || h.zone == "campagne" || h.zone == "poste") ||
      !(h.phase.empty() || h.phase == "2.1" || h.phase == "2.2"))
    return "page de garde : client, titulaire ou n° de marché invalide";
  auto signatory = [](std::string_view label) {
    return "page de garde : signataire " + std::string(label) +
           " invalide (date ou visa trop long, 40 caractères maximum)";
  };
  if (!is_valid_signatory(h.preparation)) return signatory("préparation");
  if (!is_valid_signatory(h.responsible)) return signatory("responsable des VT");
  if (h.moe && !is_valid_signatory(*h.moe)) return signatory("contresignature MOE");

  // Sizes and visas; every collection is counted before any is walked.
  if (b.references.size() > 300 || b.aide_memoire.size() > 300 || b.generics.size() > 150 || b.fiches.size() > 600 ||
      b.reserves.size() > 600)
    return "trop d’éléments dans le cahier";
  if (b.signatures.size() > 60) return "trop de signatures enregistrées (60 maximum)";
  // The 40000-byte limit includes this 22-byte prefix, which leaves 39978 base64 characters, or
  // about 30 kB of image.
  constexpr std::string_view kPng = "data:image/png;base64,";
  for (const auto& [trigram, visa] : b.signatures) {
    if (!filled(trigram, 12))
      return "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau";
    if (!visa.starts_with(kPng) || visa.size() > 40000)
      return "signature du visa " + trigram + " invalide ou trop lourde";
  }

  // One identifier space for the whole book, filled in this order.
  std::set<std::string_view> ids;
  // `n` is the position shown to the reader, counted from 1, hence the `i + 1` of the callers.
  auto line = [](int piece, std::size_t n, std::string_view rest) {
    return "pièce " + std::to_string(piece) + ", ligne " + std::to_string(n) + " : " + std::string(rest);
  };
  for (std::size_t i = 0; i < b.references.size(); ++i) {
    const ReferenceDoc& r = b.references[i];
    if (!is_valid_id(r.id) || !ids.insert(r.id).second) return line(1, i + 1, "identifiant en double");
    if (over_300({r.label, r.document, r.index, r.rectificatif})) return line(1, i + 1, "texte trop long");
    if (!date_or_empty(r.edition_date)) return line(1, i + 1, "date d’édition invalide");
  }
  for (std::size_t i = 0; i < b.aide_memoire.size(); ++i) {
    const AideMemoire& a = b.aide_memoire[i];
    if (!is_valid_id(a.id) || !ids.insert(a.id).second) return line(2, i + 1, "identifiant en double");
    if (over_300({a.identifier, a.version, a.title})) return line(2, i + 1, "texte trop long");
    if (!date_or_empty(a.version_date)) return line(2, i + 1, "date de version invalide");
  }
  for (const Fiche& g : b.generics) {
    const std::string prefix = "pièce 3, " + g.identification;
    // The identifier is inserted before its form is known; validate_fiche_vt refuses an ill-formed
    // one just after. Operations inside sheets are not inserted, so two sheets may use the same
    // operation identifiers.
    if (!ids.insert(g.id).second) return join(prefix, "identifiant en double");
    if (auto m = validate_fiche_vt(g, true)) return join(prefix, *m);
  }

  // Reserves before the VT sheets, so that every number is known when a sheet cites it.
  std::set<std::uint32_t> numbers;
  for (const Reserve& r : b.reserves) {
    const std::string prefix = "pièce 5, réserve R" + std::to_string(r.number);
    // Number and identifier must each be unique. Zero is refused, so numbers start at R1.
    if (!is_valid_id(r.id) || !ids.insert(r.id).second || r.number == 0 || !numbers.insert(r.number).second)
      return join(prefix, "numéro ou identifiant en double");
    if (blank(r.identification)) return join(prefix, "l’identification de la réserve est vide");
    if (!check_text_length(r.identification, 4000) || !check_text_length(r.observations, 4000))
      return join(prefix, "texte trop long (4 000 caractères maximum)");
    bool photos_ok = r.photos.size() <= 6;
    for (auto it = r.photos.begin(); photos_ok && it != r.photos.end(); ++it)
      photos_ok = is_valid_id(it->id) && check_text_length(it->name, 200);
    if (!photos_ok) return join(prefix, "photos invalides (6 maximum)");
    if (r.lift) {
      const Lift& l = *r.lift;
      // Unlike the book's other calendar dates, this one is mandatory, so the empty text is
      // refused explicitly.
      if (l.date.empty() || !time::is_calendar_date(l.date) || blank(l.name))
        return join(prefix, "levée sans date ou sans nom");
      if (!check_text_length(l.name, 300) || !check_text_length(l.function, 300) || !check_text_length(l.visa, 40) ||
          !check_text_length(l.observations, 4000))
        return join(prefix, "levée, texte trop long");
    }
  }

  for (std::size_t i = 0; i < b.fiches.size(); ++i) {
    const Fiche& f = b.fiches[i];
    // The position is given beside the identification, so a sheet whose identification is empty or
    // shared can still be found.
    const std::string prefix = "pièce 4, fiche " + std::to_string(i + 1) + " (" + f.identification + ")";
    if (!ids.insert(f.id).second) return join(prefix, "identifiant en double");
    if (auto m = validate_fiche_vt(f, false)) return join(prefix, *m);
    if (fiche_kind(f.kind) == FicheKind::kGroup) {
      const Fiche* generic = nullptr;
      if (f.generic_id)
        for (const Fiche& g : b.generics)
          if (g.id == *f.generic_id) {
            // Generic identifiers were proved unique above, so the first match is the only one.
            generic = &g;
            break;
          }
      if (!generic) return join(prefix, "sa fiche générique a été retirée de la pièce 3");
      // The group sheet holds no operations of its own: its cells are keyed by those of the
      // generic sheet, so removing an operation there invalidates every group that still fills it.
      const std::set<std::string> operations = operation_id_set(generic->sections);
      for (const Installation& row : f.installations)
        for (const auto& [key, text] : row.cells)
          if (!operations.contains(key))
            return join(prefix, row.label + " pointe une opération supprimée de la fiche générique");
    }
    // A text that cites nothing, such as "C", passes. With reserves 1 and 7, "R007" passes as 7;
    // with reserve 1 alone, the message quotes "R007" as typed and names R7 as absent.
    auto cites_missing = [&](const std::string& text) -> Message {
      auto n = reserve_reference_number(text);
      if (!n || numbers.contains(*n)) return std::nullopt;
      return join(prefix,
                  "la case « " + text + " » cite la réserve R" + std::to_string(*n) + ", absente de la pièce 5");
    };
    // Only a record's value is read as a citation; its measure is not.
    for (const auto& [key, r] : f.records)
      if (auto m = cites_missing(r.value)) return m;
    for (const Installation& row : f.installations)
      for (const auto& [key, text] : row.cells)
        if (auto m = cites_missing(text)) return m;
  }
  return std::nullopt;
}

bool is_valid_cahier_vt(const CahierVt& book) { return !validate_cahier_vt(book).has_value(); }

}  // namespace qv::protocol::cahier_vt
