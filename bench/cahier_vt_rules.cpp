// The book rules on a real-sized VT book kept in a file profile: the generated book of cahier_vt_book.hpp cut
// to 891 KiB (its generic sheets and 600 reserves kept, VT sheets removed from the end), stored in
// `cahiers_vt` and read back and parsed at every iteration, as a save reads the stored book. Each rule is
// timed side by side, in the same iterations and on the same parsed books, with the same work done the
// plainest correct way: the same checks written straight in the benchmark, answering allowed or refused,
// counterparts looked up in a std::map by id, every field compared where it lies. Minimum, median and the
// ratio of the medians are counters; the read (SELECT and parse) is reported beside them for scale.
// - validation of the whole book;
// - a closed book whose reserve 2 the manager lifts, the pointages citing it turned into "C";
// - an agent filling one pointage of a sheet he did not create.
// Before the timing, both ways must agree on the allowed change and on refused ones (a table of faults), so
// that neither side skips work the other does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cahier_vt_book.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "file_profile.hpp"
#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/photo.hpp"
#include "protocol/cahier_vt/signatures.hpp"
#include "protocol/cahier_vt/validation.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using namespace qv::protocol::cahier_vt;
using Clock = qv::bench::SideBySide::clock;

// Taken once at start-up, so each call of check_cahier_change in a run is judged at the same
// moment.
const std::chrono::system_clock::time_point kNow = std::chrono::system_clock::now();
// 912,384 bytes, compared with the length of the book's JSON text.
constexpr std::size_t kBookBytes = 891 * 1024;

// ---- The validation, written plainly ------------------------------------------------------------

bool fits(std::string_view s, std::size_t max) { return s.size() <= max && s.find('\0') == std::string_view::npos; }
// Limits count bytes, not characters: in UTF-8 an "é" uses two of them. The text must also hold
// something other than white space.
bool filled(std::string_view s, std::size_t max) { return qv::text::is_non_blank(s) && fits(s, max); }
// An empty date means not given and passes; any other text must be a real calendar date.
bool date_or_empty(std::string_view s) { return s.empty() || qv::time::is_calendar_date(s); }
bool stamp(std::string_view s) { return qv::time::parse_rfc3339_seconds(s).has_value(); }
bool id_ok(std::string_view s) { return is_vt_item_id(s); }
// Exactly 64 hexadecimal digits, in either case; an empty text is refused, so an absent hash has
// to be an empty optional.
bool hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}
bool all_fit(std::initializer_list<std::string_view> texts, std::size_t max) {
  return std::all_of(texts.begin(), texts.end(), [&](std::string_view t) { return fits(t, max); });
}
bool signatory_ok(const Signatory& s) {
  return fits(s.name, 300) && fits(s.function, 300) && date_or_empty(s.date) && fits(s.visa, 40);
}
bool party_ok(const Party& p) {
  return filled(p.name, 300) && (!p.company_id || fits(*p.company_id, 100)) && (!p.logo_hash || hex64(*p.logo_hash));
}
// Reads a reserve citation out of a pointage: " r12 " gives 12, while "R", "NC" and "R2a" give
// nothing. Leading zeros are ignored, so "R007" cites 7.
std::optional<std::uint32_t> cited_reserve(std::string_view text) {
  const std::string_view t = qv::text::trim_white_space(text);
  if (t.size() < 2 || (t[0] != 'R' && t[0] != 'r')) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so n stays far below the 64-bit limit however long the text is.
    // "R4294967295" is accepted and "R4294967296" is not a citation.
    if (n > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// Checks what can be judged from one sheet alone. Whatever depends on the rest of the book, such
// as the generic sheet a group is bound to or the reserves cited, is left to plain_valid.
bool sheet_ok(const Fiche& f, bool generic) {
  const bool kind_ok = generic ? f.kind == "generic" : (f.kind == "releve" || f.kind == "group" || f.kind == "unit");
  if (!kind_ok || !id_ok(f.id) || f.template_ > 999) return false;
  if (!fits(f.template_title, 300) || !fits(f.identification, 300) || !fits(f.observations, 4000) ||
      !fits(f.created_by, 100) || !fits(f.centre, 300) || (f.approval && !signatory_ok(*f.approval)) ||
      !date_or_empty(f.planned_date) || !date_or_empty(f.done_date))
    return false;
  if (f.sections.size() > 40 || f.installations.size() > 200 || f.material.size() > 1000) return false;
  if (!(f.material_kind.empty() || f.material_kind == "function" || f.material_kind == "removed" ||
        f.material_kind == "new"))
    return false;
  // Collected across all the sections, so an operation id may appear only once in the sheet, not
  // just once in its section. The records are checked against the same set further down.
  std::set<std::string> operations;
  for (const auto& section : f.sections) {
    if (!fits(section.title, 300) || section.operations.size() > 120) return false;
    for (const auto& op : section.operations)
      if (!id_ok(op.id) || !operations.insert(op.id).second || !filled(op.label, 1000) || !fits(op.tolerance, 300))
        return false;
  }
  // These four flags say which kinds of content the sheet holds; the branches below refuse what
  // its kind may not have.
  const bool sections = !f.sections.empty();
  // A generic_id counts as installation content even with no rows, so a unit, releve or generic
  // sheet that carries one is refused.
  const bool installations = !f.installations.empty() || f.generic_id.has_value();
  const bool material = !f.material.empty() || !f.material_kind.empty();
  const bool records = !f.records.empty();
  // A group sheet takes its operations from its generic sheet, so it must name one and have no
  // sections, material or records of its own.
  if (f.kind == "group") {
    if (sections || !f.generic_id || !id_ok(*f.generic_id) || material || records) return false;
  } else if (f.kind == "releve") {
    // What remains possible here is material; a unit sheet may have sections and records, and a
    // generic sheet only sections.
    if (sections || installations || records) return false;
  } else if (f.kind == "unit") {
    if (installations || material) return false;
  } else if (installations || material || records) {
    return false;
  }
  // A record is keyed by the id of an operation of this same sheet, so a key that no section
  // declares is refused.
  for (const auto& [key, r] : f.records)
    if (!operations.contains(key) || !fits(r.value, 500) || !fits(r.measure, 200) || !fits(r.name, 300) ||
        !fits(r.visa, 40) || !date_or_empty(r.date))
      return false;
  std::set<std::string> rows;
  for (const auto& row : f.installations) {
    if (!id_ok(row.id) || !rows.insert(row.id).second || !fits(row.label, 300) || !fits(row.name, 300) ||
        !fits(row.visa, 40) || !date_or_empty(row.date) || row.cells.size() > 120)
      return false;
    // Only the form of the key is checked here. Whether it names an operation of the generic sheet
    // needs the whole book and is checked in plain_valid.
    for (const auto& [key, text] : row.cells)
      if (!id_ok(key) || !fits(text, 500)) return false;
  }
  std::set<std::string> materials;
  for (const auto& m : f.material) {
    if (!id_ok(m.id) || !materials.insert(m.id).second) return false;
    if (!all_fit({m.designation, m.symbol, m.maker, m.series_letter, m.series_number, m.function, m.line, m.pk,
                  m.repere, m.ns1_marker, m.origin, m.scan},
                 300) ||
        !date_or_empty(m.manufactured) || !date_or_empty(m.function_date) ||
        !(m.scan_source.empty() || m.scan_source == "carton" || m.scan_source == "relais"))
      return false;
  }
  return true;
}

// Answers only valid or not, stopping at the first fault. The order of the loops matters, because
// the reserve numbers and the generic sheets must be gathered before the VT sheets that refer to
// them.
bool plain_valid(const CahierVt& b) {
  if ((b.kind != "vt" && b.kind != "controles") || (b.template_ != "ig" && b.template_ != "marche")) return false;
  if (!(b.state == "preparation" || b.state == "execution" || b.state == "closed" || b.state == "archived") ||
      (b.trashed_at && !stamp(*b.trashed_at)) || !filled(b.creator, 100) || !fits(b.creator_name, 300) ||
      (b.responsible && !filled(*b.responsible, 100)) || !stamp(b.created_at) || !stamp(b.updated_at) ||
      (b.previous_edition && !id_ok(*b.previous_edition)))
    return false;
  const Header& h = b.header;
  if (!qv::text::is_non_blank(h.title) || !qv::text::is_non_blank(h.number) ||
      !all_fit({h.title, h.number, h.indice, h.establishment, h.uo, h.chantier, h.line, h.location, h.centre}, 300) ||
      !fits(h.perimeter, 4000) || !date_or_empty(h.edition_date) ||
      (h.establishment_id && !fits(*h.establishment_id, 100)) || (h.logo_hash && !hex64(*h.logo_hash)))
    return false;
  if ((h.client && !party_ok(*h.client)) || h.holders.size() > 8 ||
      !std::all_of(h.holders.begin(), h.holders.end(), party_ok) || !fits(h.market, 300) ||
      !(h.zone.empty() || h.zone == "campagne" || h.zone == "poste") ||
      !(h.phase.empty() || h.phase == "2.1" || h.phase == "2.2"))
    return false;
  if (!signatory_ok(h.preparation) || !signatory_ok(h.responsible) || (h.moe && !signatory_ok(*h.moe))) return false;
  // Sizes are bounded before the lists are walked, so an oversized book is refused without going
  // through its entries.
  if (b.references.size() > 300 || b.aide_memoire.size() > 300 || b.generics.size() > 150 || b.fiches.size() > 600 ||
      b.reserves.size() > 600 || b.signatures.size() > 60)
    return false;
  for (const auto& [trigram, visa] : b.signatures)
    if (!filled(trigram, 12) || !visa.starts_with("data:image/png;base64,") || visa.size() > 40000) return false;

  // One set for references, aide-mémoire entries, generic sheets, reserves and VT sheets: an id
  // used by a reserve cannot be used again by a sheet.
  std::set<std::string> ids;
  for (const auto& r : b.references)
    if (!id_ok(r.id) || !ids.insert(r.id).second || !all_fit({r.label, r.document, r.index, r.rectificatif}, 300) ||
        !date_or_empty(r.edition_date))
      return false;
  for (const auto& a : b.aide_memoire)
    if (!id_ok(a.id) || !ids.insert(a.id).second || !all_fit({a.identifier, a.version, a.title}, 300) ||
        !date_or_empty(a.version_date))
      return false;
  for (const auto& g : b.generics)
    if (!ids.insert(g.id).second || !sheet_ok(g, true)) return false;
  // Refuses a repeated reserve number and then serves as the lookup for citations, so it has to be
  // complete before the VT sheets are checked.
  std::set<std::uint32_t> numbers;
  for (const auto& r : b.reserves) {
    // Zero is not a valid number, so a pointage reading "R0" always cites a missing reserve.
    if (!id_ok(r.id) || !ids.insert(r.id).second || r.number == 0 || !numbers.insert(r.number).second) return false;
    if (!filled(r.identification, 4000) || !fits(r.observations, 4000) || r.photos.size() > 6) return false;
    for (const auto& p : r.photos)
      if (!id_ok(p.id) || !fits(p.name, 200)) return false;
    if (r.lift && (!qv::time::is_calendar_date(r.lift->date) || !filled(r.lift->name, 300) ||
                   !fits(r.lift->function, 300) || !fits(r.lift->visa, 40) || !fits(r.lift->observations, 4000)))
      return false;
  }
  // Points into b.generics, which stays unchanged during the call.
  std::map<std::string, const Fiche*> generics;
  for (const auto& g : b.generics) generics.emplace(g.id, &g);
  // Text that is not a citation passes: "C" is fine, and "R9999" is refused only when no reserve
  // has that number.
  const auto cites_missing = [&](const std::string& text) {
    const auto n = cited_reserve(text);
    return n && !numbers.contains(*n);
  };
  for (const auto& f : b.fiches) {
    if (!ids.insert(f.id).second || !sheet_ok(f, false)) return false;
    if (f.kind == "group") {
      // generic_id can be dereferenced because sheet_ok, called just above, refuses a group sheet
      // without one.
      auto g = generics.find(*f.generic_id);
      if (g == generics.end()) return false;
      // The operations of the bound generic sheet. A cell keyed by any other id would point to a
      // line that sheet does not have.
      std::set<std::string> operations;
      for (const auto& section : g->second->sections)
        for (const auto& op : section.operations) operations.insert(op.id);
      for (const auto& row : f.installations)
        for (const auto& [key, text] : row.cells)
          if (!operations.contains(key)) return false;
    }
    for (const auto& [key, r] : f.records)
      if (cites_missing(r.value)) return false;
    for (const auto& row : f.installations)
      for (const auto& [key, text] : row.cells)
        if (cites_missing(text)) return false;
  }
  return true;
}

// ---- The two authorisations, written plainly ----------------------------------------------------

template <class T>
std::map<std::string, const T*> by_id(const std::vector<T>& list) {
  // The pointers refer to the elements of list, so the map is usable only while that list lives
  // and is not resized. For a repeated id the first element is kept.
  std::map<std::string, const T*> out;
  for (const T& item : list) out.emplace(item.id, &item);
  return out;
}

std::set<std::uint32_t> lifted_numbers(const std::vector<Reserve>& reserves) {
  std::set<std::uint32_t> out;
  for (const auto& r : reserves)
    if (r.lift) out.insert(r.number);
  return out;
}

// Compares what neither change timed here may alter. The state, updated_at, signatures, VT sheets
// and reserves are left out; the callers judge the parts they need.
bool same_frame(const CahierVt& a, const CahierVt& b) {
  return a.kind == b.kind && a.template_ == b.template_ && a.creator == b.creator && a.creator_name == b.creator_name &&
         a.responsible == b.responsible && a.created_at == b.created_at && a.previous_edition == b.previous_edition &&
         a.header == b.header && a.references == b.references && a.aide_memoire == b.aide_memoire &&
         a.generics == b.generics && a.trashed_at == b.trashed_at;
}

// The fixed part of a sheet. Records, installations, material, observations, the two controls and
// the done date are left out because the callers have different rules for them.
bool same_sheet_frame(const Fiche& a, const Fiche& b) {
  return a.id == b.id && a.kind == b.kind && a.template_ == b.template_ && a.template_title == b.template_title &&
         a.identification == b.identification && a.generic_id == b.generic_id && a.sections == b.sections &&
         a.material_kind == b.material_kind && a.planned_date == b.planned_date && a.created_by == b.created_by &&
         a.centre == b.centre && a.approval == b.approval;
}

// The checks before the rule of the change (after the validation): the same identity, no trash, the same
// responsible.
bool plain_common(const CahierVt& next, const CahierVt& stored) {
  return next.creator == stored.creator && next.created_at == stored.created_at &&
         next.previous_edition == stored.previous_edition && !stored.trashed_at && !next.trashed_at &&
         next.responsible == stored.responsible;
}

// A pointage is bound to a reserve either by its text, as "R2", or by the lifted_reserve it kept
// when it was turned into "C". Testing both recognises it before and after the lift.
bool touched(const Record& r, const std::set<std::uint32_t>& lifted) {
  const auto n = cited_reserve(r.value);
  return (n && lifted.contains(*n)) || (r.lifted_reserve && lifted.contains(*r.lifted_reserve));
}

// Two pointages equal once those bound to a lifted reserve read as a neutral "C" keeping their measure.
bool same_pointage(const Record& a, const Record& b, const std::set<std::uint32_t>& lifted) {
  const bool ta = touched(a, lifted), tb = touched(b, lifted);
  // With neither side bound to a lifted reserve, the pointages must be equal in every field.
  if (!ta && !tb) return a == b;
  // Only the measure survives in the neutral form. With reserve 2 lifted, a stored "R2" and a new
  // "C" bound to 2 become equal, but a changed measure still tells them apart. A stored "R3" is
  // not neutralised, so turning it into "C" is a difference.
  const auto form = [](const Record& r, bool t) { return t ? Record{"C", "", "", "", r.measure, "", "", "", {}} : r; };
  return form(a, ta) == form(b, tb);
}

// Two rows equal once their cells bound to a lifted reserve read as "C", those bindings dropped and the
// stamps of a row holding such a cell read as empty.
bool same_row(const Installation& a, const Installation& b, const std::set<std::uint32_t>& lifted) {
  // The same double test as for a pointage, but a row keeps its bindings in a separate map by cell
  // key.
  const auto bound = [&](const Installation& row, const std::string& key, const std::string& text) {
    const auto n = cited_reserve(text);
    auto it = row.lifted.find(key);
    return (n && lifted.contains(*n)) || (it != row.lifted.end() && lifted.contains(it->second));
  };
  // Equal cell counts let the loop below advance both iterators while testing only one for the
  // end.
  if (a.id != b.id || a.label != b.label || a.cells.size() != b.cells.size()) return false;
  bool neutral_a = false, neutral_b = false;
  for (auto ia = a.cells.begin(), ib = b.cells.begin(); ia != a.cells.end(); ++ia, ++ib) {
    const bool ba = bound(a, ia->first, ia->second), bb = bound(b, ib->first, ib->second);
    neutral_a = neutral_a || ba;
    neutral_b = neutral_b || bb;
    const std::string_view va = ba ? "C" : std::string_view(ia->second), vb = bb ? "C" : std::string_view(ib->second);
    // Keys are compared as well as texts, since two maps of the same size may hold different
    // cells.
    if (ia->first != ib->first || va != vb) return false;
  }
  // The bindings to reserves not lifted by the change, in key order.
  auto ka = a.lifted.begin(), kb = b.lifted.begin();
  // Walks both binding maps together, passing over those to newly lifted reserves. With 2 lifted,
  // {op1: 2, op2: 5} and {op2: 5} match: op1 is skipped and the op2 pairs are equal.
  for (;;) {
    while (ka != a.lifted.end() && lifted.contains(ka->second)) ++ka;
    while (kb != b.lifted.end() && lifted.contains(kb->second)) ++kb;
    if (ka == a.lifted.end() || kb == b.lifted.end()) break;
    if (*ka != *kb) return false;
    ++ka;
    ++kb;
  }
  // The skipping comes before the exit from the loop, so an entry left on one side is a binding to
  // another reserve that the other row lacks.
  if (ka != a.lifted.end() || kb != b.lifted.end()) return false;
  const auto no_stamps = [](const Installation& r) {
    return r.name.empty() && r.date.empty() && r.visa.empty() && r.signed_by.empty() && r.signed_name.empty() &&
           r.signed_at.empty();
  };
  // A row with a neutral cell reads as having no stamps. When both rows have one the stamps do not
  // count; when just one has, the other must have empty stamps; otherwise all six are compared.
  if (neutral_a && neutral_b) return true;
  if (neutral_a) return no_stamps(b);
  if (neutral_b) return no_stamps(a);
  return a.name == b.name && a.date == b.date && a.visa == b.visa && a.signed_by == b.signed_by &&
         a.signed_name == b.signed_name && a.signed_at == b.signed_at;
}

// The refusals the plain copies tell, as the rules name them.
constexpr std::string_view kClosedCode = cahier_rule_code(CahierRule::kClosed);
// These codes come from the same function that code_of uses for the real rules, so both ways name
// a refusal with the same text.
constexpr std::string_view kInvalidCode = cahier_rule_code(CahierRule::kInvalid);
constexpr std::string_view kManagerRequiredCode = cahier_rule_code(CahierRule::kManagerRequired);
constexpr std::string_view kSignatureForgedCode = cahier_rule_code(CahierRule::kSignatureForged);

// A refusal as the plain copies name it.
std::optional<std::string_view> code_of(std::optional<CahierRule> rule) {
  // An empty optional means the change is allowed, and it is kept as such.
  if (!rule) return std::nullopt;
  return cahier_rule_code(*rule);
}

// Returns the first refusal met, or nothing when the change is allowed. The tests run in a fixed
// order because the code returned is compared with that of check_cahier_change.
std::optional<std::string_view> plain_closed_change(const CahierVt& next, const CahierVt& stored,
                                                    std::string_view actor) {
  if (!plain_valid(next)) return kInvalidCode;
  // A marker used instead of a rule's code, for refusals that the changes tried in this benchmark
  // are not meant to reach.
  if (!plain_common(next, stored)) return "other rule";
  if (next.state != "closed" && next.state != "archived") return kClosedCode;
  const auto next_reserves = by_id(next.reserves);
  // A lift already stored must still be there, unchanged, under the same reserve id. This comes
  // first so that the set built next holds only additions.
  for (const auto& r : stored.reserves) {
    if (!r.lift) continue;
    auto now = next_reserves.find(r.id);
    if (now == next_reserves.end() || now->second->lift != r.lift) return kClosedCode;
  }
  // The reserves lifted by this change: the numbers lifted in the next book less those lifted in
  // the stored one. With none stored and reserve 2 lifted now, the set is {2}.
  std::set<std::uint32_t> lifted = lifted_numbers(next.reserves);
  for (std::uint32_t n : lifted_numbers(stored.reserves)) lifted.erase(n);
  // The equal sizes tested here allow the loops below to index both books with the same i.
  if (!same_frame(next, stored) || next.signatures != stored.signatures ||
      next.reserves.size() != stored.reserves.size() || next.fiches.size() != stored.fiches.size())
    return kClosedCode;
  for (std::size_t i = 0; i < next.reserves.size(); ++i) {
    // Reserves are compared by position, so a change of order is refused too. The lift is not
    // compared here: existing ones were checked above and new ones are the purpose of the change.
    const Reserve &a = next.reserves[i], &b = stored.reserves[i];
    if (a.id != b.id || a.number != b.number || a.identification != b.identification ||
        a.observations != b.observations || a.blocking != b.blocking)
      return kClosedCode;
  }
  for (std::size_t i = 0; i < next.fiches.size(); ++i) {
    const Fiche &a = next.fiches[i], &b = stored.fiches[i];
    // The record and installation counts are tested before the entries are walked in pairs.
    if (!same_sheet_frame(a, b) || a.material != b.material || a.observations != b.observations ||
        a.controls_company != b.controls_company || a.controls_moe != b.controls_moe || a.done_date != b.done_date ||
        a.records.size() != b.records.size() || a.installations.size() != b.installations.size())
      return kClosedCode;
    for (auto ia = a.records.begin(), ib = b.records.begin(); ia != a.records.end(); ++ia, ++ib)
      if (ia->first != ib->first || !same_pointage(ia->second, ib->second, lifted)) return kClosedCode;
    for (std::size_t k = 0; k < a.installations.size(); ++k)
      if (!same_row(a.installations[k], b.installations[k], lifted)) return kClosedCode;
  }
  // Reached only once the content is accepted. The signature rules are the shared function itself
  // rather than a plain copy, so their cost is on both sides.
  return code_of(check_cahier_signatures(next, stored, actor, MissionSignedItems{}));
}

// What an agent must keep on a sheet: its fixed part and the id and label of each row, in order.
// Cells, stamps, records and material are left free.
bool same_scope(const Fiche& a, const Fiche& b) {
  if (!same_sheet_frame(a, b) || a.installations.size() != b.installations.size()) return false;
  for (std::size_t i = 0; i < a.installations.size(); ++i)
    if (a.installations[i].id != b.installations[i].id || a.installations[i].label != b.installations[i].label)
      return false;
  return true;
}

std::optional<std::string_view> plain_agent_change(const CahierVt& next, const CahierVt& stored,
                                                   std::string_view actor) {
  if (!plain_valid(next)) return kInvalidCode;
  if (!plain_common(next, stored) || next.state != stored.state || stored.state == "closed" ||
      stored.state == "archived")
    return "other rule";
  // Tested before the rules on scope, so a change that breaks both is refused for its signature.
  if (auto code = check_cahier_signatures(next, stored, actor, MissionSignedItems{})) return code_of(code);
  const auto stored_sheets = by_id(stored.fiches);
  // A sheet that is not in the stored book must carry the actor as its creator.
  for (const auto& f : next.fiches)
    if (!stored_sheets.contains(f.id) && f.created_by != actor) return kSignatureForgedCode;
  if (!same_frame(next, stored)) return kManagerRequiredCode;
  // Sheets of other creators are filtered out of both books and compared in order, so an agent's
  // own sheets do not shift the positions: stored [A, B] and next [A, own, B] both give [A, B].
  std::vector<const Fiche*> foreign_next, foreign_stored;
  for (const auto& f : next.fiches)
    if (f.created_by != actor) foreign_next.push_back(&f);
  for (const auto& f : stored.fiches)
    if (f.created_by != actor) foreign_stored.push_back(&f);
  if (foreign_next.size() != foreign_stored.size()) return kManagerRequiredCode;
  for (std::size_t i = 0; i < foreign_next.size(); ++i)
    if (!same_scope(*foreign_next[i], *foreign_stored[i])) return kManagerRequiredCode;
  const auto next_sheets = by_id(next.fiches);
  for (const auto& own : stored.fiches) {
    if (own.created_by != actor) continue;
    // An own sheet has content once it has a record or a row with a cell. Until then the agent may
    // remove it or change its scope; afterwards it must stay with the same scope.
    bool content = !own.records.empty();
    for (const auto& row : own.installations) content = content || !row.cells.empty();
    if (!content) continue;
    auto now = next_sheets.find(own.id);
    if (now == next_sheets.end() || !same_scope(*now->second, own)) return kManagerRequiredCode;
  }
  // Stored reserves must remain, with their number and any lift they already had. The loop starts
  // from the stored list, so reserves added by the agent are not refused here.
  const auto next_reserves = by_id(next.reserves);
  for (const auto& r : stored.reserves) {
    auto now = next_reserves.find(r.id);
    if (now == next_reserves.end() || now->second->number != r.number || (r.lift && now->second->lift != r.lift))
      return kManagerRequiredCode;
  }
  return std::nullopt;
}

// ---- The file profile ----------------------------------------------------------------------------

// The generated book cut to 891 KiB at most: VT sheets removed from the end ten at a time, with the generic
// sheets no group sheet is bound to any more, so that the book stays valid.
CahierVt real_sized_book() {
  CahierVt book = qv::bench::make_cahier_vt();
  // The book is written out again at each pass, so the size tested includes the effect of the
  // generic sheets removed. The loop also ends once ten sheets or fewer remain, whatever the size.
  while (cahier_vt_to_json(book).size() > kBookBytes && book.fiches.size() > 10) {
    book.fiches.resize(book.fiches.size() - 10);
    // Rebuilt after each cut from the sheets that remain, since the ten removed may have been the
    // last ones bound to a generic sheet.
    std::set<std::string> bound;
    for (const auto& f : book.fiches)
      if (f.generic_id) bound.insert(*f.generic_id);
    std::erase_if(book.generics, [&](const Fiche& g) { return !bound.contains(g.id); });
  }
  return book;
}

// A file profile holding `stored` as the project's book; `read()` reads and parses it as a save does.
struct StoredBook {
  explicit StoredBook(const CahierVt& stored) : profile("cahier-vt-rules") {
    // The text is kept so that its length can be reported beside the times.
    text = cahier_vt_to_json(stored);
    sheets = stored.generics.size() + stored.fiches.size();
    // The profile is tested before its connection is used, and ok ends up true only when the row
    // is stored.
    ok = profile.ok() && profile.db
                             ->execute("INSERT INTO cahiers_vt VALUES('book-1',?1,1,?2,'t')",
                                       qv::bench::FileProfile::project, text)
                             .has_value();
  }
  // A failed SELECT and a failed parse both give an empty result; the caller only needs to know
  // that there is no book to time.
  std::optional<CahierVt> read() {
    auto payload = profile.db->query_row<std::string>("SELECT payload FROM cahiers_vt WHERE id='book-1'");
    if (!payload) return std::nullopt;
    auto book = cahier_vt_from_json(*payload);
    if (!book) return std::nullopt;
    return std::move(*book);
  }
  qv::bench::FileProfile profile;
  std::string text;
  std::size_t sheets = 0;
  bool ok = false;
};

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values: {1, 2, 3, 4} gives 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads the stored book, then times `ours` and `plain` on it; both must give the same answer.
template <class Ours, class Plain>
void side_by_side(benchmark::State& state, StoredBook& stored, const std::string& name, Ours ours, Plain plain) {
  state.counters["book_kib"] = static_cast<double>(stored.text.size()) / 1024;
  state.counters["sheets"] = static_cast<double>(stored.sheets);
  qv::bench::SideBySide sides;
  std::vector<double> reads;
  bool ours_first = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto book = stored.read();
    const auto t1 = Clock::now();
    if (!book) return state.SkipWithError("read");
    // The two ways take turns at running first on the freshly read book.
    Clock::duration ours_time{}, plain_time{};
    // Runs one way on the book just read and stores the time in spent. Having both ways go through
    // the same lambda keeps the measuring identical.
    const auto timed = [&](auto& fn, Clock::duration& spent) {
      const auto start = Clock::now();
      auto answer = fn(*book);
      spent = Clock::now() - start;
      return answer;
    };
    // When the plain way goes first, a holds a default value until its real answer is assigned two
    // lines below, so the answer type must be default constructible.
    auto a = ours_first ? timed(ours, ours_time) : decltype(ours(*book)){};
    auto b = timed(plain, plain_time);
    if (!ours_first) a = timed(ours, ours_time);
    ours_first = !ours_first;
    // A disagreement ends the benchmark before the times of this iteration are recorded.
    if (a != b) return state.SkipWithError("the two ways disagree");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    reads.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    sides.add(ours_time, plain_time);
  }
  state.counters["read_median_ms"] = median(reads);
  sides.report(state, name, "plain");
}

// Faults the validation finds deep in a book: each must be refused by both ways.
std::vector<std::function<void(CahierVt&)>> book_faults() {
  // The positions rely on the layout of the generated book, where the first sheet has records, the
  // second has installation rows and the third has material. Each entry makes one fault;
  // "2024-02-30", for instance, has the form of a date but is not a calendar day.
  return {
      [](CahierVt& b) { b.fiches.back().id = b.reserves.front().id; },
      [](CahierVt& b) { b.generics[3].sections[1].operations[2].label = " "; },
      [](CahierVt& b) { b.fiches[0].records.begin()->second.date = "2024-02-30"; },
      [](CahierVt& b) { b.fiches[0].records["op-missing"] = Record{}; },
      [](CahierVt& b) { b.fiches[1].installations[2].cells["op-999-1"] = "C"; },
      [](CahierVt& b) { b.fiches[1].generic_id = "gen-missing"; },
      [](CahierVt& b) { b.fiches[1].installations[0].cells.begin()->second = "R9999"; },
      [](CahierVt& b) { b.reserves[10].number = b.reserves[11].number; },
      [](CahierVt& b) { b.reserves[20].observations = std::string(4001, 'x'); },
      [](CahierVt& b) { b.fiches[2].material[3].scan_source = "photo"; },
      [](CahierVt& b) { b.header.holders[1].logo_hash = "xyz"; },
  };
}

void BM_ValidateBookAgainstPlain(benchmark::State& state) {
  const CahierVt book = real_sized_book();
  StoredBook stored(book);
  if (!stored.ok) return state.SkipWithError("fixture");
  const auto ours = [](const CahierVt& b) { return is_valid_cahier_vt(b); };
  // The unaltered book has to pass first; otherwise the refusals below would say nothing about the
  // faults.
  if (!ours(book) || !plain_valid(book)) return state.SkipWithError("the generated book does not validate");
  for (const auto& broken : book_faults()) {
    // A fresh copy for each fault, so that one fault cannot hide another.
    CahierVt copy = book;
    broken(copy);
    if (ours(copy) || plain_valid(copy)) return state.SkipWithError("a fault passed one of the two ways");
  }
  side_by_side(state, stored, "validate", ours, plain_valid);
}

// Reserve 2 of a closed book lifted by the manager, the pointages that cite it turned into "C".
void BM_AuthorizeClosedBookChangeAgainstPlain(benchmark::State& state) {
  // Closed before next is copied from it, so both books have the same state and the lift is the
  // change being judged.
  CahierVt book = real_sized_book();
  book.state = "closed";
  CahierVt next = book;
  next.updated_at = "2024-06-01T08:00:00+00:00";
  next.reserves[1].lift =
      Lift{"2024-06-01", "DURAND", "Responsable", "JDU", "", "acc-2", "Jean DURAND", "2024-06-01T08:00:00Z"};
  int resolved = 0;
  for (Fiche& f : next.fiches)
    for (auto& [key, r] : f.records)
      if (r.value == "R2") {
        // The new record is built before it is assigned, so r.measure is still the old measure.
        // The final 2 binds the "C" to the lifted reserve, which is how touched() recognises it.
        r = Record{"C", "DURAND", "2024-06-01", "JDU", r.measure, "acc-2", "Jean DURAND", "2024-06-01T08:00:00Z", 2};
        ++resolved;
      }
  // Without a citation of reserve 2, the comparison of resolved pointages would not be exercised.
  if (resolved == 0) return state.SkipWithError("no pointage cites R2");
  StoredBook stored(book);
  if (!stored.ok) return state.SkipWithError("fixture");
  const auto ours = [&](const CahierVt& s) {
    // The actor acc-2 is the account written in the lift and in the resolved pointages.
    return code_of(check_cahier_change(next, &s, "acc-2", ProjectRole::kVtManager, kNow));
  };
  const auto plain = [&](const CahierVt& s) { return plain_closed_change(next, s, "acc-2"); };
  // A value here is the code of a refusal; the allowed change must give an empty answer both ways.
  if (ours(book) || plain(book)) return state.SkipWithError("the change is refused");
  // Refused changes (the stored book altered instead of the next one): a lift withdrawn, a pointage citing
  // another reserve resolved, a reserve's text and a row's stamp changed.
  const std::vector<std::function<void(CahierVt&)>> refused = {
      [](CahierVt& s) { s.reserves[3].lift = s.reserves[2].lift; },
      [](CahierVt& s) {
        // For a pointage citing another reserve, the stored side now reads "R2" and counts as a
        // neutral "C", while the next book still has the other citation, so the two differ.
        for (auto& [key, r] : s.fiches[3].records)
          if (r.value.starts_with("R")) r.value = "R2";
      },
      [](CahierVt& s) { s.reserves[30].identification += " (reprise)"; },
      [](CahierVt& s) { s.fiches[4].installations[1].name = "AUTRE"; },
  };
  for (const auto& change : refused) {
    CahierVt s = book;
    change(s);
    // The first test requires a refusal, since two ways that both allowed the change would also
    // agree. The codes must then be equal, not merely both present.
    if (!ours(s) || ours(s) != plain(s)) return state.SkipWithError("the two ways disagree on a refused change");
  }
  side_by_side(state, stored, "authorize_closed", ours, plain);
}

// An agent fills one pointage of a sheet he did not create.
void BM_AuthorizeAgentScopeChangeAgainstPlain(benchmark::State& state) {
  // The stored book is left as generated and the change is made in a copy. As in the closed case,
  // refusals are tried by altering the stored side, so next stays the same throughout.
  const CahierVt book = real_sized_book();
  // A unit sheet in the middle of the book (every third sheet is one).
  const std::size_t filled = book.fiches.size() / 6 * 3;
  // The refused changes below alter sheets 4 and 5, so the filled one must lie beyond them. The
  // formula gives a multiple of three: 200 sheets give 99, 12 give 6, and 11 give 3, which is too
  // few.
  if (filled < 6) return state.SkipWithError("too few sheets");
  CahierVt next = book;
  next.updated_at = "2024-06-01T08:00:00+00:00";
  // The first record in key order. Only its value and date change; the sheet's frame stays as
  // stored, which is what same_scope requires of a sheet created by someone else.
  Record& r = next.fiches[filled].records.begin()->second;
  r.value = "NC";
  r.date = "2024-06-01";
  StoredBook stored(book);
  if (!stored.ok) return state.SkipWithError("fixture");
  const auto ours = [&](const CahierVt& s) {
    // The same account and an agent's role are used for the allowed change and for the refused
    // ones, so the outcome depends on the books alone.
    return code_of(check_cahier_change(next, &s, "acc-1", ProjectRole::kAgent, kNow));
  };
  const auto plain = [&](const CahierVt& s) { return plain_agent_change(next, s, "acc-1"); };
  if (ours(book) || plain(book)) return state.SkipWithError("the change is refused");
  // Refused for an agent: a sheet's identification, an installation's label, a reserve's number.
  const std::vector<std::function<void(CahierVt&)>> refused = {
      [](CahierVt& s) { s.fiches[5].identification += " bis"; },
      [](CahierVt& s) { s.fiches[4].installations[1].label += " bis"; },
      [](CahierVt& s) { s.reserves[5].number = 9999; },
  };
  for (const auto& change : refused) {
    CahierVt s = book;
    change(s);
    // Agreement includes the code, so the plain copy must refuse for the same reason as the real
    // rule and not at an earlier or later test.
    if (!ours(s) || ours(s) != plain(s)) return state.SkipWithError("the two ways disagree on a refused change");
  }
  side_by_side(state, stored, "authorize_agent", ours, plain);
}

}  // namespace

// The iteration count is set rather than left to the library. With an even number such as 30, each
// way runs first 15 times.
BENCHMARK(BM_ValidateBookAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(30));
BENCHMARK(BM_AuthorizeClosedBookChangeAgainstPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(30));
BENCHMARK(BM_AuthorizeAgentScopeChangeAgainstPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(30));
BENCHMARK_MAIN();
