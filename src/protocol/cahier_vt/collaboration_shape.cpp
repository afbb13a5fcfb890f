// The shape of an act and the canonical definition of a point. An act is judged for its shape alone first
// (identifiers, text limits, readable times, consistent fields), before the book, the log or the account are
// looked at, so that a malformed act is refused alike on every workstation whatever each holds. A point's
// definition is hashed from one canonical JSON text, byte for byte, because workstations compare the hash to
// tell whether a statement was made on the operation as it stands.
#include <algorithm>

#include "domain/encoding.hpp"
#include "domain/json/write.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/collaboration_parts.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::protocol::cahier_vt {

namespace {

constexpr std::size_t kMaxIds = 10000;
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
// The limit covers the whole data URL. Less the 22 characters of the prefix, 39,978 remain for
// base64, that is 9,994 groups of four, or 29,982 bytes of image.
constexpr std::size_t kMaxSignatureBytes = 40000;

// The size counts bytes, not characters: in UTF-8 an "é" uses two of the n. Empty text passes,
// unlike in the checks for required text.
bool at_most(std::string_view s, std::size_t n) { return s.size() <= n; }

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The count is tested before the set is built, which bounds the work on an oversized list. A
// duplicate shows as a smaller set: a, b, a has three entries but two distinct ids. An empty list
// passes, so a caller that needs at least one id must check that itself.
bool id_list_ok(const std::vector<ActId>& ids) {
  if (ids.size() > kMaxIds) return false;
  for (const auto& id : ids)
    if (id.is_nil()) return false;
  return vt_id_set(ids).size() == ids.size();
}

bool uuid_text(std::string_view s) { return qv::json::Uuid::parse(s).has_value(); }

bool target_ok(const Target& t) {
  // The installation may be empty, which means a point on the sheet itself.
  return check_required_text(t.fiche, 64) && at_most(t.installation, 64) && check_required_text(t.operation, 64);
}

bool lift_shape_ok(const Lift& l) {
  return at_most(l.name, 300) && at_most(l.function, 300) && at_most(l.visa, 40) && at_most(l.observations, 4000) &&
         at_most(l.signed_name, 300) && (l.date.empty() || time::is_calendar_date(l.date)) &&
         detail::is_rfc3339(l.signed_at);
}

// The reserve's fields are judged even when the change deletes it. Its number is not looked at
// here: the fold uses it only when neither the log nor the stored book gives one.
bool reserve_change_shape_ok(const ReserveChange& c) {
  const Reserve& r = c.reserve;
  if (!check_required_text(r.id, 64) || !check_required_text(r.identification, 4000)) return false;
  if (!at_most(r.observations, 4000) || r.photos.size() > 6) return false;
  for (const auto& p : r.photos)
    if (!check_required_text(p.id, 64) || !at_most(p.name, 200)) return false;
  if (!at_most(c.reason, 2000)) return false;
  if (r.lift && !lift_shape_ok(*r.lift)) return false;
  return id_list_ok(c.parents);
}

bool statement_shape_ok(const Statement& s, const Event& act) {
  if (!target_ok(s.target) || !is_hex64(s.definition)) return false;
  if (s.signature && (s.signature->size() > kMaxSignatureBytes || !s.signature->starts_with(kPngDataUrl)))
    return false;
  if (!id_list_ok(s.supersedes)) return false;
  const Record& r = s.record;
  if (r.value != "C" && r.value != "R" && r.value != "NA" && r.value != "NC") return false;
  // A reserve id goes with "R" and with no other value: "R" without an id is refused, and so is
  // "C" with one. A value like "R12" has already failed above, since the number is worked out by
  // the fold.
  if ((r.value == "R") != s.reserve_id.has_value()) return false;
  if (s.reserve_id && !check_required_text(*s.reserve_id, 64)) return false;
  if (r.signed_by != act.actor || !check_required_text(r.signed_name, 300)) return false;
  // A pointage "NA" needs no name, visa or date. The review makes the same exception, and the two
  // must agree, or a statement accepted here could never settle its point.
  if (r.value != "NA") {
    if (!check_required_text(r.name, 300) || !check_required_text(r.visa, 100) || !time::is_calendar_date(r.date))
      return false;
  }
  return detail::is_rfc3339(r.signed_at) && at_most(r.measure, 4000) && !r.lifted_reserve.has_value();
}

// The two finders let one text builder serve both the maps of Definitions and the plain scans of
// vt_definition_text. Both must return the first sheet with an id, or the two paths would hash
// different texts for the same point.
template <class FindFiche, class FindGeneric>
std::optional<std::string> definition_text(const Target& target, FindFiche find_fiche, FindGeneric find_generic) {
  const Fiche* fiche = find_fiche(target.fiche);
  if (!fiche) return std::nullopt;
  const Fiche* sheet = nullptr;
  const Installation* installation = nullptr;
  const auto kind = fiche_kind(fiche->kind);
  if (!kind) return std::nullopt;
  switch (*kind) {
    // In a group the operations come from the generic sheet, while the identification and template
    // written below stay those of the group itself. Editing the generic sheet's operation thus
    // changes the definition for every installation that uses it.
    case FicheKind::kGroup:
      for (const auto& i : fiche->installations)
        if (i.id == target.installation) {
          installation = &i;
          break;
        }
      if (!installation || !fiche->generic_id) return std::nullopt;
      sheet = find_generic(*fiche->generic_id);
      if (!sheet) return std::nullopt;
      break;
    case FicheKind::kUnit:
      // A unit sheet has no columns, so a target that names an installation designates no point.
      if (!target.installation.empty()) return std::nullopt;
      sheet = fiche;
      break;
    case FicheKind::kReleve:
    case FicheKind::kGeneric:
      return std::nullopt;
  }
  const Operation* operation = nullptr;
  for (const auto& section : sheet->sections) {
    for (const auto& op : section.operations)
      if (op.id == target.operation) {
        operation = &op;
        break;
      }
    if (operation) break;
  }
  if (!operation) return std::nullopt;
  // The text reads like ["F1","Pump",2,null,...], ending with the operation, and null stands where
  // a group has its installation's label. Any change of order or spacing alters every hash, and
  // statements already made would then be reviewed as made on a changed operation.
  std::string out = "[";
  qv::json::write_string(out, fiche->id);
  out += ',';
  qv::json::write_string(out, fiche->identification);
  out += ',';
  out += std::to_string(fiche->template_);
  out += ',';
  if (installation) qv::json::write_string(out, installation->label);
  else out += "null";
  out += ',';
  vt_operation_to_canonical_json(out, *operation);
  out += ']';
  return out;
}

}  // namespace

namespace detail {

// The maps hold views and pointers into the book, which must outlive this object and keep its
// sheets unmoved. emplace ignores an id already present, so the first sheet counts.
Definitions::Definitions(const CahierVt& book) {
  for (const auto& f : book.fiches) fiches_.emplace(f.id, &f);
  for (const auto& g : book.generics) generics_.emplace(g.id, &g);
}

std::optional<std::string> Definitions::json(const Target& target) const {
  auto text = definition_text(
      target, [&](std::string_view id) { return find(fiches_, id); },
      [&](std::string_view id) { return find(generics_, id); });
  if (!text) return std::nullopt;
  return qv::sha256_hex(*text);
}

const Fiche* Definitions::find(const std::map<std::string_view, const Fiche*>& m, std::string_view id) {
  auto it = m.find(id);
  return it == m.end() ? nullptr : it->second;
}

}  // namespace detail

bool validate_vt_act_shape(const Event& act) {
  if (act.id.is_nil() || act.cahier_id.is_nil() || !uuid_text(act.actor) || !check_required_text(act.actor_name, 300) ||
      !detail::is_rfc3339(act.at))
    return false;
  const auto& v = act.action.value;
  if (const auto* c = std::get_if<ReserveChange>(&v)) return reserve_change_shape_ok(*c);
  // validate_cahier_vt returns a value when it objects, so the absence of one is what passes.
  if (const auto* s = std::get_if<Start>(&v)) return !validate_cahier_vt(*s->snapshot).has_value();
  if (const auto* s = std::get_if<Statement>(&v)) return statement_shape_ok(*s, act);
  if (const auto* w = std::get_if<Withdraw>(&v)) return !w->statement.is_nil() && check_required_text(w->reason, 2000);
  if (const auto* d = std::get_if<Decide>(&v)) {
    // A decision may retain nothing, but a retained id must be one of the candidates, of which
    // there is at least one.
    return target_ok(d->target) && !d->candidates.empty() && id_list_ok(d->candidates) &&
           (!d->retained || std::find(d->candidates.begin(), d->candidates.end(), *d->retained) != d->candidates.end()) &&
           (!d->definition || is_hex64(*d->definition)) && id_list_ok(d->replaces) && check_required_text(d->reason, 2000);
  }
  if (const auto* a = std::get_if<Assign>(&v)) {
    return check_required_text(a->lot.fiche, 64) &&
           (!a->lot.installation || check_required_text(*a->lot.installation, 64)) && uuid_text(a->lot.assignee) &&
           check_required_text(a->lot.assignee_name, 300) && id_list_ok(a->replaces);
  }
  if (const auto* t = std::get_if<Transmit>(&v)) return !t->assignment.is_nil() && id_list_ok(t->statements);
  // TakeOver is the last alternative left. A new action type needs its own branch above, otherwise
  // std::get throws std::bad_variant_access here.
  const auto& t = std::get<TakeOver>(v);
  return !t.assignment.is_nil() && id_list_ok(t.statements) && check_required_text(t.reason, 2000);
}

// This scans the book on each call, which suits a single point; a fold over many points uses
// Definitions instead.
std::optional<std::string> vt_definition_text(const CahierVt& book, const Target& target) {
  return definition_text(
      target, [&](std::string_view id) { return detail::first_fiche(book, id); },
      [&](std::string_view id) -> const Fiche* {
        for (const auto& g : book.generics)
          if (g.id == id) return &g;
        return nullptr;
      });
}

std::optional<std::string> vt_definition_json(const CahierVt& book, const Target& target) {
  auto text = vt_definition_text(book, target);
  if (!text) return std::nullopt;
  return qv::sha256_hex(*text);
}

}  // namespace qv::protocol::cahier_vt
