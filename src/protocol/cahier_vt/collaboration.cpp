/*
 * Works out what a shared book looks like once its act log is applied, and judges whether a new
 * act may join that log. The log is first expanded with one statement per pointage found in a
 * start act's snapshot; statements are then grouped by target, reviewed against the book's present
 * definitions and the decide acts, and the retained ones are written into a copy of the book.
 * Reserves go another way: their changes link to parents, and a single head gives the effective
 * reserve. Validation and summaries use the same index and review as the fold. Nothing is kept
 * between calls.
 */
#include "protocol/cahier_vt/collaboration.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "domain/time.hpp"
#include "domain//encoding.hpp"
#include "domain/json/write.hpp"
#include "domain/text.hpp"
#include "protocol/cahier_vt/counts.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(point_state, PointState)

namespace {

constexpr std::size_t kMaxIds = 10000;
// Counted on the effective reserves, so a deleted reserve frees its place, and changing one
// already in the list still passes at 600.
constexpr std::size_t kMaxReserves = 600;
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
// Applies to the whole data URL text, prefix included, not to the decoded image.
constexpr std::size_t kMaxSignatureBytes = 40000;

// Lengths are in bytes, not characters: in UTF-8 an "é" uses up two of the allowance.
bool at_most(std::string_view s, std::size_t n) { return s.size() <= n; }
bool is_rfc3339(std::string_view s) { return qv::time::parse_rfc3339_seconds(s).has_value(); }
using qv::text::blank;

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// An empty list passes, so a caller that needs at least one id checks that itself. Duplicates are
// caught by size: [A, B, A] has three ids but a set of two, and is refused.
bool id_list_ok(const std::vector<ActId>& ids) {
  if (ids.size() > kMaxIds) return false;
  for (const auto& id : ids)
    if (id.is_nil()) return false;
  return vt_id_set(ids).size() == ids.size();
}

bool uuid_text(std::string_view s) { return qv::json::Uuid::parse(s).has_value(); }

// The installation may be empty because a point of a unit sheet has none; `definition_text` later
// holds the target to the kind of its sheet.
bool target_ok(const Target& t) {
  return check_required_text(t.fiche, 64) && at_most(t.installation, 64) && check_required_text(t.operation, 64);
}

// An empty name, visa or date passes here. `Rules::reserve_change` asks for them when the lift is
// new, so a lift already on the reserve can be carried along as it is.
bool lift_shape_ok(const Lift& l) {
  return at_most(l.name, 300) && at_most(l.function, 300) && at_most(l.visa, 40) && at_most(l.observations, 4000) &&
         at_most(l.signed_name, 300) && (l.date.empty() || time::is_calendar_date(l.date)) && is_rfc3339(l.signed_at);
}

// The reserve's number is not judged, since `effective_vt_reserves` prefers the one from the log
// or the stored book. An empty reason passes too: it is required only when the change settles
// concurrent ones.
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
  // "R" and a reserve id go together: "R" without an id is refused, and so is "C" with one. The
  // statement names the reserve by id, not number, so that the fold can write the number the
  // reserve has by then.
  if ((r.value == "R") != s.reserve_id.has_value()) return false;
  if (s.reserve_id && !check_required_text(*s.reserve_id, 64)) return false;
  if (r.signed_by != act.actor || !check_required_text(r.signed_name, 300)) return false;
  // "NA" needs no name, visa or date; the signer's account, signed name and signing instant are
  // still required.
  if (r.value != "NA") {
    if (!check_required_text(r.name, 300) || !check_required_text(r.visa, 100) || !time::is_calendar_date(r.date))
      return false;
  }
  return is_rfc3339(r.signed_at) && at_most(r.measure, 4000) && !r.lifted_reserve.has_value();
}

// A lot without installation covers the whole sheet: it matches columns "I1" and "I2" and also the
// empty installation of a unit sheet, while a lot on "I1" matches "I1" alone.
bool lot_installation_matches(const Lot& lot, std::string_view installation) {
  return !lot.installation || *lot.installation == installation;
}

// Index lookups: the first entry with an id counts.
class IdLookup {
 public:
  // Keeps pointers into `index`, so the vector behind it must outlive the lookup and must not grow
  // meanwhile.
  explicit IdLookup(std::span<const Received> index) {
    for (const auto& r : index) first_.emplace(r.event.id, &r);
  }
  const Received* find(const ActId& id) const {
    auto it = first_.find(id);
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  std::map<ActId, const Received*> first_;
};

// Builds the text that stands for what a signer had in view: sheet id, identification, template,
// column label or null, and the operation. A unit sheet "F1" gives `["F1","Pompe",2,null,`
// followed by its operation. The hash of this text is stored in acts, so changing a field, the
// order or the separators makes earlier statements look signed on another definition. No result
// means that the point does not exist in this book.
template <class FindFiche, class FindGeneric>
std::optional<std::string> definition_text(const Target& target, FindFiche find_fiche, FindGeneric find_generic) {
  const Fiche* fiche = find_fiche(target.fiche);
  if (!fiche) return std::nullopt;
  const Fiche* sheet = nullptr;
  const Installation* installation = nullptr;
  const auto kind = fiche_kind(fiche->kind);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case FicheKind::kGroup:
      for (const auto& i : fiche->installations)
        if (i.id == target.installation) {
          installation = &i;
          break;
        }
      // A group sheet holds only its columns; the operations come from the generic sheet it names,
      // so without either there is nothing to define.
      if (!installation || !fiche->generic_id) return std::nullopt;
      sheet = find_generic(*fiche->generic_id);
      if (!sheet) return std::nullopt;
      break;
    case FicheKind::kUnit:
      // A unit sheet has no columns, so a target naming one cannot be a point of it.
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
    // Leaves the outer loop as well, so the first operation with the id, in section order, is the
    // one used.
    if (operation) break;
  }
  if (!operation) return std::nullopt;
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

// The definitions of one book's points, its fiches and generic sheets looked up by id once (the first of
// an id counts), for the many points of a fold.
class Definitions {
 public:
  // The maps keep views of the ids and pointers to the sheets, so the book must outlive this
  // object and its sheets must not be moved or changed meanwhile.
  explicit Definitions(const CahierVt& book) {
    for (const auto& f : book.fiches) fiches_.emplace(f.id, &f);
    for (const auto& g : book.generics) generics_.emplace(g.id, &g);
  }
  // Gives the SHA-256 hash of the definition text, the form acts carry in `definition`, and not
  // the text itself.
  std::optional<std::string> json(const Target& target) const {
    auto text = definition_text(
        target, [&](std::string_view id) { return find(fiches_, id); },
        [&](std::string_view id) { return find(generics_, id); });
    if (!text) return std::nullopt;
    return qv::sha256_hex(*text);
  }

 private:
  static const Fiche* find(const std::map<std::string_view, const Fiche*>& m, std::string_view id) {
    auto it = m.find(id);
    return it == m.end() ? nullptr : it->second;
  }
  std::map<std::string_view, const Fiche*> fiches_;
  std::map<std::string_view, const Fiche*> generics_;
};

// Derives the id from the start act and the target alone, so that each expansion of the same log
// gives a snapshot pointage the same id. Later acts can therefore supersede it or list it as a
// candidate; another key layout would leave those references pointing at nothing.
ActId virtual_statement_id(const ActId& start, const Target& target) {
  std::string key = "[";
  qv::json::write_string(key, start.to_string());
  key += ",{\"fiche\":";
  qv::json::write_string(key, target.fiche);
  key += ",\"installation\":";
  qv::json::write_string(key, target.installation);
  key += ",\"operation\":";
  qv::json::write_string(key, target.operation);
  key += "}]";
  const std::string hex = qv::sha256_hex(key);
  ActId id;
  // Two hex digits make a byte: i = 0 reads digits 0 and 1, i = 15 reads digits 30 and 31, and the
  // other half of the 64-digit hash is dropped.
  for (std::size_t i = 0; i < 16; ++i) {
    unsigned v = 0;
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, v, 16);
    id.bytes[i] = static_cast<std::uint8_t>(v);
  }
  return id;
}

// "R" then an unsigned 32-bit decimal number (one leading "+" allowed) naming a reserve of the snapshot.
std::optional<std::uint32_t> strict_reserve_number(std::string_view value) {
  if (value.size() < 2 || value[0] != 'R') return std::nullopt;
  std::string_view rest = value.substr(1);
  if (rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t n = 0;
  // Both checks are needed: `ec` catches a missing digit or an overflow such as "R4294967296", and
  // `end` catches trailing text. "R12" gives 12 and "R+7" gives 7, while "R12a" gives nothing.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

void add_virtual(std::vector<Received>& out, std::set<ActId>& ids, const Received& start, const CahierVt& snapshot,
                 const Definitions& definitions, Target target, Record record, bool inherited) {
  // A pointage with neither value nor measure states nothing; a measure alone is enough to make a
  // statement.
  if (record.value.empty() && record.measure.empty()) return;
  ActId id = virtual_statement_id(start.event.id, target);
  // The first holder of an id stays, be it an act of the log or a pointage added earlier.
  if (!ids.insert(id).second) return;
  Statement s;
  // Computed before `target` is moved from on the next line. A point without definition gets an
  // empty text, which equals no hash, so the review treats the statement as out of date.
  s.definition = definitions.json(target).value_or("");
  s.target = std::move(target);
  // Turns the number into a lasting reference: "R3" becomes "R" plus the id of the snapshot's
  // reserve 3. When no reserve has that number, the value stays "R3" with no id, and the fold
  // writes it back unchanged.
  if (auto n = strict_reserve_number(record.value)) {
    for (const auto& r : snapshot.reserves)
      if (r.number == *n) {
        s.reserve_id = r.id;
        record.value = "R";
        break;
      }
  }
  if (auto sig = snapshot.signatures.find(record.visa); sig != snapshot.signatures.end()) s.signature = sig->second;
  s.inherited_column_signature = inherited;
  Received v;
  v.received_at = start.received_at;
  v.event.id = id;
  v.event.cahier_id = start.event.cahier_id;
  v.event.actor = record.signed_by;
  v.event.actor_name = record.signed_name;
  v.event.at = record.signed_at;
  s.record = std::move(record);
  v.event.action.value = std::move(s);
  out.push_back(std::move(v));
}

bool book_closed(const CahierVt& book) { return is_closed_state(book.state); }

// What the review rules need from the whole index, computed once per call of vt_point_states.
struct ReviewContext {
  ActIdSet replaced;                                   // every `replaces` of every decide act
  std::map<Target, std::vector<const Received*>> decides;  // by target, in index order
  explicit ReviewContext(std::span<const Received> index) {
    for (const auto& r : index)
      if (const auto* d = action_as<Decide>(r)) {
        replaced.insert(d->replaces.begin(), d->replaces.end());
        decides[d->target].push_back(&r);
      }
  }
};

// Settles one point. A single valid decision wins over everything; failing that, a late statement,
// an outdated one, several decisions or several statements each leave the point to be reviewed
// with a reason, and a lone sound statement is retained by itself. `statements` must hold
// statements only, since the cast below is dereferenced without a check.
PointState review(const Target& target, std::span<const Received* const> statements,
                  const ReviewContext& ctx, const Definitions& definitions) {
  PointState p;
  p.target = target;
  for (const auto* s : statements) p.candidates.push_back(s->event.id);
  std::sort(p.candidates.begin(), p.candidates.end());
  const bool late = std::any_of(statements.begin(), statements.end(), [](const Received* s) { return s->late; });
  const std::optional<std::string> current = definitions.json(target);
  // With no current definition the operation, column or sheet is gone. Starting as stale also
  // keeps the loop from dereferencing the empty `current`.
  bool stale = !current.has_value();
  for (const auto* e : statements) {
    if (stale) break;
    const auto& st = *action_as<Statement>(*e);
    const Record& r = st.record;
    // A statement stands only for the definition it was signed on, and only with its actor,
    // instant and signature in order; one that fails makes the whole point stale.
    bool ok = st.definition == *current && !e->event.actor.empty() && is_rfc3339(e->event.at) &&
              r.signed_by == e->event.actor && !blank(r.signed_name);
    if (ok && r.value != "NA") ok = !blank(r.name) && !blank(r.visa) && !r.date.empty();
    if (!ok) stale = true;
  }
  const ActIdSet candidate_set(p.candidates.begin(), p.candidates.end());
  std::vector<std::optional<ActId>> decisions;
  auto it = ctx.decides.find(target);
  if (it != ctx.decides.end()) {
    for (const Received* r : it->second) {
      const auto* d = action_as<Decide>(*r);
      if (ctx.replaced.contains(r->event.id)) continue;
      // Both sides are optional, so a decision taken without definition matches a point that no
      // longer has one.
      if (d->definition != current) continue;
      // A decision holds for the exact candidates it was made on: one made on {A, B} stops
      // counting once a statement C joins the point.
      if (vt_id_set(d->candidates) != candidate_set) continue;
      // A decision that retains nothing is kept as an empty entry. Alone, it settles the point
      // with no pointage and no review.
      decisions.push_back(d->retained);
    }
  }
  auto settle = [&](std::optional<ActId> retained, std::optional<std::string_view> reason) {
    p.retained = retained;
    if (reason) p.reason = std::string(*reason);
    p.needs_review = p.reason.has_value();
    return p;
  };
  // A single decision settles the point here, so below "two or more" and "one or more" are the same count.
  if (decisions.size() == 1) return settle(decisions[0], std::nullopt);
  // Lateness is tested before staleness, so a point that is both is reported as late.
  if (late) return settle(std::nullopt, decisions.size() >= 2 ? kReviewConcurrentDecisions : kReviewLate);
  if (stale) {
    if (decisions.size() >= 2) return settle(std::nullopt, kReviewConcurrentDecisions);
    return settle(std::nullopt, current ? kReviewChanged : kReviewDeleted);
  }
  if (decisions.size() >= 2) return settle(std::nullopt, kReviewConcurrentDecisions);
  if (statements.size() == 1) return settle(statements[0]->event.id, std::nullopt);
  // The values are not compared, so two signers who both wrote "C" still compete until one
  // statement supersedes the other or a decision settles the point.
  return settle(std::nullopt, kReviewCompeting);
}

// Expects the expanded index from `index_vt_acts`; with the bare log, the snapshot's pointages
// would be missing from the points.
std::vector<PointState> point_states_of_index(const CahierVt& book, std::span<const Received> index) {
  ActIdSet ended;
  for (const auto& r : index) {
    // A late act ends no earlier statement. A late statement is still grouped below, and its
    // presence sends the point to review.
    if (r.late) continue;
    if (const auto* s = action_as<Statement>(r)) ended.insert(s->supersedes.begin(), s->supersedes.end());
    else if (const auto* w = action_as<Withdraw>(r)) ended.insert(w->statement);
  }
  std::map<Target, std::vector<const Received*>> groups;
  // A target whose statements have all ended gets no group and so no point. The map keeps the
  // points in target order whatever the order of the log.
  for (const auto& r : index)
    if (const auto* s = action_as<Statement>(r); s && !ended.contains(r.event.id)) groups[s->target].push_back(&r);
  ReviewContext ctx(index);
  const Definitions definitions(book);
  std::vector<PointState> out;
  out.reserve(groups.size());
  for (const auto& [target, statements] : groups) out.push_back(review(target, statements, ctx, definitions));
  return out;
}

const Reserve* first_reserve(const std::vector<Reserve>& reserves, std::string_view id) {
  for (const auto& r : reserves)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<const Received*> changes_of(std::span<const Received> log, std::string_view id) {
  std::vector<const Received*> out;
  for (const auto& r : log)
    if (const auto* c = action_as<ReserveChange>(r); c && c->reserve.id == id) out.push_back(&r);
  return out;
}

// A head is a change that no other change of the list names as parent. If B and C both have parent
// A, the heads are B and C, which are concurrent; a change D with parents B and C leaves D alone.
// Each entry must be a reserve change.
std::vector<const Received*> heads_of(const std::vector<const Received*>& changes) {
  ActIdSet parents;
  for (const auto* r : changes) {
    const auto& p = action_as<ReserveChange>(*r)->parents;
    parents.insert(p.begin(), p.end());
  }
  std::vector<const Received*> out;
  for (const auto* r : changes)
    if (!parents.contains(r->event.id)) out.push_back(r);
  return out;
}

Fiche* first_fiche(CahierVt& book, std::string_view id) {
  for (auto& f : book.fiches)
    if (f.id == id) return &f;
  return nullptr;
}
const Fiche* first_fiche(const CahierVt& book, std::string_view id) {
  for (const auto& f : book.fiches)
    if (f.id == id) return &f;
  return nullptr;
}

// Empty values are left out, and the set sorts and removes repeats: visas "XYZ", "ABC" and "XYZ"
// give "ABC / XYZ".
std::string joined_distinct(const std::vector<const Record*>& records, std::string Record::*field) {
  std::set<std::string> values;
  for (const auto* r : records)
    if (!(r->*field).empty()) values.insert(r->*field);
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += " / ";
    out += v;
  }
  return out;
}

}  // namespace

// ---- Shared rules ----

bool check_required_text(std::string_view text, std::size_t max) {
  // The limit is in bytes. Blank text counts as missing, and a NUL character is refused anywhere
  // in the text.
  return text.size() <= max && !blank(text) && text.find('\0') == std::string_view::npos;
}

ActIdSet vt_id_set(std::span<const ActId> ids) { return ActIdSet(ids.begin(), ids.end()); }

// ---- Shape and canonical definitions ----

bool validate_vt_act_shape(const Event& act) {
  // Judges the act by itself, without the log or the book it is meant for. `validate_vt_act` runs
  // this first, so the rules behind it can rely on lengths, distinct ids and well-formed instants.
  if (act.id.is_nil() || act.cahier_id.is_nil() || !uuid_text(act.actor) || !check_required_text(act.actor_name, 300) ||
      !is_rfc3339(act.at))
    return false;
  const auto& v = act.action.value;
  if (const auto* c = std::get_if<ReserveChange>(&v)) return reserve_change_shape_ok(*c);
  // The snapshot must pass the full book validation, because its sheets become the source of
  // statements for every later reading of the log.
  if (const auto* s = std::get_if<Start>(&v)) return !validate_cahier_vt(*s->snapshot).has_value();
  if (const auto* s = std::get_if<Statement>(&v)) return statement_shape_ok(*s, act);
  if (const auto* w = std::get_if<Withdraw>(&v)) return !w->statement.is_nil() && check_required_text(w->reason, 2000);
  if (const auto* d = std::get_if<Decide>(&v)) {
    // The retained statement must be one of the candidates, but retaining none is allowed, and so
    // is a missing definition, for a point whose operation is gone.
    return target_ok(d->target) && !d->candidates.empty() && id_list_ok(d->candidates) &&
           (!d->retained || std::find(d->candidates.begin(), d->candidates.end(), *d->retained) != d->candidates.end()) &&
           (!d->definition || is_hex64(*d->definition)) && id_list_ok(d->replaces) && check_required_text(d->reason, 2000);
  }
  if (const auto* a = std::get_if<Assign>(&v)) {
    return check_required_text(a->lot.fiche, 64) &&
           (!a->lot.installation || check_required_text(*a->lot.installation, 64)) && uuid_text(a->lot.assignee) &&
           check_required_text(a->lot.assignee_name, 300) && id_list_ok(a->replaces);
  }
  // An empty list of statements passes: a lot on which nothing was stated can still be
  // transmitted.
  if (const auto* t = std::get_if<Transmit>(&v)) return !t->assignment.is_nil() && id_list_ok(t->statements);
  // What remains must be a take-over. A new kind of action needs its own branch above, or
  // `std::get` throws here.
  const auto& t = std::get<TakeOver>(v);
  return !t.assignment.is_nil() && id_list_ok(t.statements) && check_required_text(t.reason, 2000);
}

std::optional<std::string> vt_definition_text(const CahierVt& book, const Target& target) {
  return definition_text(
      target, [&](std::string_view id) { return first_fiche(book, id); },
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

// ---- Review ----

PointState vt_review_flags(const CahierVt& book, const Target& target, std::span<const Received* const> statements,
                           std::span<const Received> index) {
  ReviewContext ctx(index);
  // The temporary `Definitions` lives until `review` has returned, and the result holds no pointer
  // into it.
  return review(target, statements, ctx, Definitions(book));
}

// ---- Index, point states, reserves and the fold ----

std::vector<Received> index_vt_acts(std::span<const Received> log) {
  // Counts each pointage of the snapshots, including empty ones that are skipped later, so the
  // reserved room is enough and the vector grows without reallocating.
  std::size_t size = log.size();
  for (const auto& r : log)
    if (const auto* s = action_as<Start>(r))
      for (const auto& fiche : s->snapshot->fiches) {
        size += fiche.records.size();
        for (const auto& inst : fiche.installations) size += inst.cells.size();
      }
  std::vector<Received> out;
  out.reserve(size);
  out.assign(log.begin(), log.end());
  std::set<ActId> ids;
  // The log's own ids go in first, so a pointage taken from a snapshot cannot stand beside a real
  // act with the same id.
  for (const auto& r : out) ids.insert(r.event.id);
  for (const auto& start : log) {
    const auto* s = action_as<Start>(start);
    if (!s) continue;
    const CahierVt& snapshot = *s->snapshot;
    // Taken from the snapshot and not from today's book: a sheet edited since the start then
    // hashes differently, and the review sees that the signer had another text in view.
    const Definitions definitions(snapshot);
    for (const auto& fiche : snapshot.fiches) {
      for (const auto& [op, record] : fiche.records)
        add_virtual(out, ids, start, snapshot, definitions, Target{fiche.id, "", op}, record, false);
      for (const auto& inst : fiche.installations) {
        // A column is signed once for all its cells, so each cell becomes a statement carrying the
        // column's signature. Cells "C" and "R2" under visa "ABC" give two statements by "ABC",
        // both marked as inherited.
        for (const auto& [op, cell] : inst.cells) {
          Record r;
          r.value = cell;
          r.name = inst.name;
          r.date = inst.date;
          r.visa = inst.visa;
          r.signed_by = inst.signed_by;
          r.signed_name = inst.signed_name;
          r.signed_at = inst.signed_at;
          if (auto l = inst.lifted.find(op); l != inst.lifted.end()) r.lifted_reserve = l->second;
          add_virtual(out, ids, start, snapshot, definitions, Target{fiche.id, inst.id, op}, std::move(r), true);
        }
      }
    }
  }
  return out;
}

std::vector<PointState> vt_point_states(const CahierVt& book, std::span<const Received> log) {
  // Code that already holds the index calls `point_states_of_index` directly and saves this
  // expansion.
  const std::vector<Received> index = index_vt_acts(log);
  return point_states_of_index(book, index);
}

std::set<std::string> vt_changed_reserve_ids(std::span<const Received> log) {
  std::set<std::string> out;
  for (const auto& r : log)
    if (const auto* c = action_as<ReserveChange>(r)) out.insert(c->reserve.id);
  return out;
}

ActIdSet vt_reserve_change_parents(std::span<const Received> log, std::string_view reserve_id) {
  ActIdSet out;
  for (const auto& r : log)
    if (const auto* c = action_as<ReserveChange>(r); c && c->reserve.id == reserve_id)
      out.insert(c->parents.begin(), c->parents.end());
  return out;
}

std::vector<Reserve> effective_vt_reserves(const CahierVt& book, std::span<const Received> log) {
  std::vector<Reserve> list = book.reserves;
  // Changes grouped by reserve id once: the log may be long.
  std::map<std::string, std::vector<const Received*>> changes;
  for (const auto& r : log)
    if (const auto* c = action_as<ReserveChange>(r)) changes[c->reserve.id].push_back(&r);
  for (const auto& [id, of_id] : changes) {
    auto heads = heads_of(of_id);
    // With several heads the changes are concurrent and none is applied: a stored reserve stays as
    // stored, and one known from the log alone stays out of the list until a change naming all
    // heads as parents settles it.
    if (heads.size() != 1) continue;
    const auto& head = *action_as<ReserveChange>(*heads[0]);
    std::optional<std::uint32_t> number;
    // The number comes from the first change in log order that has one, then from the stored
    // reserve, then from the head itself. The editor's number in the head is thus the last resort,
    // and a reserve keeps its number through later changes.
    for (const auto* r : of_id)
      if (r->reserve_number) {
        number = r->reserve_number;
        break;
      }
    if (!number)
      if (const Reserve* stored = first_reserve(book.reserves, id)) number = stored->number;
    // Removed by id before the copy is added, so a changed reserve is not listed twice; for a
    // deletion this is all there is to do.
    std::erase_if(list, [&](const Reserve& r) { return r.id == id; });
    if (head.deleted) continue;
    Reserve copy = head.reserve;
    copy.number = number.value_or(head.reserve.number);
    list.push_back(std::move(copy));
  }
  // The changed reserves were appended in id order. The stable sort puts them back by number and,
  // on equal numbers, leaves untouched reserves before changed ones.
  std::stable_sort(list.begin(), list.end(), [](const Reserve& a, const Reserve& b) { return a.number < b.number; });
  return list;
}

// Changes only the values that cite a lifted reserve: with {3} lifted, a pointage citing reserve 3
// becomes "C" and one citing reserve 4 stays. The marks that remember which reserve was lifted are
// not set here.
void mark_lifted_reserve_pointages(CahierVt& book, const std::set<std::uint32_t>& lifted) {
  if (lifted.empty()) return;
  auto mark = [&](std::string& value) {
    if (auto n = reserve_reference_number(value); n && lifted.contains(*n)) value = "C";
  };
  for (auto& fiche : book.fiches) {
    for (auto& [op, record] : fiche.records) mark(record.value);
    for (auto& inst : fiche.installations)
      for (auto& [op, cell] : inst.cells) mark(cell);
  }
}

CahierVt apply_vt_acts(const CahierVt& book, std::span<const Received> log) {
  CahierVt e = book;
  // The reserves come first, because the pointages written below take their numbers from this
  // list.
  e.reserves = effective_vt_reserves(book, log);
  mark_lifted_reserve_pointages(e, lifted_reserve_numbers(e.reserves));
  // A closed or archived book takes its reserve changes and lifts but keeps its other pointages as
  // stored. This is why `decide_change` folds a book being closed under the state "execution":
  // with "closed" the statements would be skipped here.
  if (book_closed(book)) return e;
  const std::vector<Received> index = index_vt_acts(log);
  const std::vector<PointState> points = point_states_of_index(book, index);
  const IdLookup lookup(index);
  // Retained statements by fiche and installation, in point order, for the column signatures.
  std::map<std::pair<std::string, std::string>, std::vector<const Record*>> columns;
  for (const auto& p : points) {
    const Statement* retained = nullptr;
    if (p.retained)
      if (const Received* r = lookup.find(*p.retained)) retained = action_as<Statement>(*r);
    std::optional<Record> pointage;
    if (retained) {
      pointage = retained->record;
      if (retained->reserve_id) {
        const Reserve* reserve = first_reserve(e.reserves, *retained->reserve_id);
        // The number is looked up at each fold: a statement citing a reserve that is now number 5
        // gives "R5". "R?" shows that the reserve is not in the effective list.
        pointage->value = reserve ? "R" + std::to_string(reserve->number) : "R?";
      }
      // Points to the record inside `index`, not to `pointage`, which is moved from below; `index`
      // must therefore live until the column signatures are written.
      if (!p.target.installation.empty())
        columns[{p.target.fiche, p.target.installation}].push_back(&retained->record);
    }
    Fiche* fiche = first_fiche(e, p.target.fiche);
    if (!fiche) continue;
    if (p.target.installation.empty()) {
      if (pointage) fiche->records.insert_or_assign(p.target.operation, std::move(*pointage));
      else fiche->records.erase(p.target.operation);
      continue;
    }
    auto inst = std::find_if(fiche->installations.begin(), fiche->installations.end(),
                             [&](const Installation& i) { return i.id == p.target.installation; });
    if (inst == fiche->installations.end()) continue;
    // A cell holds the value alone; the name, visa and date of its statement reach the column
    // through `columns` below.
    if (pointage) inst->cells.insert_or_assign(p.target.operation, std::move(pointage->value));
    else inst->cells.erase(p.target.operation);
  }
  // Needed a second time because the loop has just written new references: an "R5" set above
  // becomes "C" when reserve 5 is already lifted.
  mark_lifted_reserve_pointages(e, lifted_reserve_numbers(e.reserves));
  if (!columns.empty()) {
    for (auto& fiche : e.fiches)
      for (auto& inst : fiche.installations) {
        auto it = columns.find({fiche.id, inst.id});
        // A column with no retained statement keeps the signature it had in the stored book.
        if (it == columns.end()) continue;
        inst.name = joined_distinct(it->second, &Record::name);
        inst.visa = joined_distinct(it->second, &Record::visa);
        std::string date;
        // Dates are compared as text and the greatest is kept; an empty date loses to any other.
        for (const auto* r : it->second) date = std::max(date, r->date);
        inst.date = std::move(date);
      }
  }
  return e;
}

// ---- Validation ----

std::vector<const Received*> vt_events_matching(std::span<const Received> index, std::string_view reserve_id) {
  // One result is the reserve's present version, two or more are concurrent changes, and none
  // means the log has not touched it. The pointers lead into `index`, which must outlive them.
  return heads_of(changes_of(index, reserve_id));
}

ActIdSet vt_replaced_assignment_ids(std::span<const Received> index) {
  ActIdSet out;
  // A late assignment replaces nothing, just as it is not itself current in
  // `vt_current_assignments`.
  for (const auto& r : index)
    if (const auto* a = action_as<Assign>(r); a && !r.late) out.insert(a->replaces.begin(), a->replaces.end());
  return out;
}

std::vector<const Received*> vt_current_assignments(std::span<const Received> index) {
  const ActIdSet replaced = vt_replaced_assignment_ids(index);
  std::vector<const Received*> out;
  for (const auto& r : index)
    if (action_as<Assign>(r) && !r.late && !replaced.contains(r.event.id)) out.push_back(&r);
  return out;
}

bool vt_snapshot_matches(const CahierVt& snapshot, const CahierVt& book) {
  CahierVt copy = snapshot;
  // The stamp is the only difference tolerated between the snapshot and the stored book.
  copy.updated_at = book.updated_at;
  return copy == book;
}

// Lists all the account's statements within the lot, superseded, withdrawn and late ones included.
// A transmission must name exactly this set, so filtering here would also change which
// transmissions count as complete.
ActIdSet vt_actor_lot_statement_ids(std::span<const Received> index, std::string_view account, const Lot& lot) {
  ActIdSet out;
  for (const auto& r : index) {
    const auto* s = action_as<Statement>(r);
    if (s && r.event.actor == account && s->target.fiche == lot.fiche &&
        lot_installation_matches(lot, s->target.installation))
      out.insert(r.event.id);
  }
  return out;
}

ActIdSet vt_lot_statement_ids(std::span<const Received> index, const Lot& lot) {
  return vt_actor_lot_statement_ids(index, lot.assignee, lot);
}

namespace {

using Code = std::optional<std::string_view>;
constexpr Code kAccepted = std::nullopt;

// Two absent installations are equal, so an assignment of a whole sheet can replace another of the
// whole sheet but not one of a single column.
bool same_installation(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// One method per kind of action, each giving the code of the first rule broken or nothing. `index`
// must be the expanded log and `lookup` built on it; both are held by reference, for the length of
// one `validate_vt_act` call.
struct Rules {
  const CahierVt& book;
  std::span<const Received> index;
  const IdLookup& lookup;
  std::string_view account;
  bool manager;

  Code start(const Start& s) const {
    if (!manager) return "vt_manager_required";
    // A start is the first act of a log or is refused: its snapshot is the base for everything
    // recorded after it.
    if (!index.empty()) return "vt_already_started";
    if (!vt_snapshot_matches(*s.snapshot, book)) return "vt_snapshot_changed";
    return kAccepted;
  }

  Code statement(const Statement& s) const {
    // The mark is kept for the statements `index_vt_acts` makes from column cells; an act may not
    // claim it.
    if (s.inherited_column_signature) return "vt_migration_only";
    // The reserve is sought among the effective ones, so one created in the log will do, while a
    // deleted or lifted one will not.
    if (s.reserve_id) {
      const auto reserves = effective_vt_reserves(book, index);
      const bool found = std::any_of(reserves.begin(), reserves.end(), [&](const Reserve& each) {
        return each.id == *s.reserve_id && !each.lift;
      });
      if (!found) return "vt_missing_reserve";
    }
    for (const auto& id : s.supersedes) {
      const Received* e = lookup.find(id);
      if (!e) return "vt_missing_dependency";
      const auto* earlier = action_as<Statement>(*e);
      if (!earlier) return "vt_not_statement";
      // Signers supersede only their own statements on the same target; setting aside a
      // colleague's takes a decision.
      if (e->event.actor != account || !(earlier->target == s.target)) return "vt_cannot_replace_other_signer";
    }
    return kAccepted;
  }

  Code withdraw(const Withdraw& w) const {
    const Received* e = lookup.find(w.statement);
    if (!e) return "vt_missing_dependency";
    const auto* s = action_as<Statement>(*e);
    if (!s) return "vt_not_statement";
    if (e->event.actor != account) return "vt_cannot_withdraw_other_signer";
    // A lone sound statement is retained by the review without any decision, so withdrawing it is
    // refused here; one that competes with another and is not retained can be withdrawn.
    for (const auto& p : point_states_of_index(book, index))
      if (p.target == s->target && p.retained == w.statement) return "vt_retained_requires_manager";
    return kAccepted;
  }

  Code decide(const Decide& d) const {
    if (!manager) return "vt_manager_required";
    const auto points = point_states_of_index(book, index);
    auto point = std::find_if(points.begin(), points.end(), [&](const PointState& p) { return p.target == d.target; });
    if (point == points.end()) return "vt_missing_point";
    // The decision must be about the candidates as they stand now. If a statement arrived while
    // the manager was deciding, the sets differ and the decision has to be made again.
    if (vt_id_set(d.candidates) != vt_id_set(point->candidates)) return "vt_candidates_changed";
    const auto current = vt_definition_json(book, d.target);
    if (current != d.definition) return "vt_definition_changed";
    for (const auto& id : d.replaces) {
      const Received* e = lookup.find(id);
      if (!e) return "vt_missing_dependency";
      const auto* earlier = action_as<Decide>(*e);
      if (!earlier || !(earlier->target == d.target)) return "vt_wrong_decision";
    }
    if (d.retained) {
      const Received* e = lookup.find(*d.retained);
      if (!e) return "vt_missing_dependency";
      // A late statement can be a candidate but not the retained one, and the same holds below for
      // one signed on another definition; a decision retaining nothing skips these checks.
      if (e->late) return "vt_revalidation_required";
      const auto* s = action_as<Statement>(*e);
      if (!s) return "vt_not_statement";
      if (!current || *current != s->definition) return "vt_revalidation_required";
    }
    return kAccepted;
  }

  Code assign(const Assign& a) const {
    if (!manager) return "vt_manager_required";
    const Fiche* fiche = first_fiche(book, a.lot.fiche);
    if (!fiche) return "vt_missing_sheet";
    if (a.lot.installation &&
        std::none_of(fiche->installations.begin(), fiche->installations.end(),
                     [&](const Installation& i) { return i.id == *a.lot.installation; }))
      return "vt_missing_installation";
    for (const auto& id : a.replaces) {
      const Received* e = lookup.find(id);
      if (!e) return "vt_missing_dependency";
      const auto* earlier = action_as<Assign>(*e);
      // An assignment replaces only assignments of the same lot: the same sheet and the same
      // column, or the whole sheet in both.
      if (!earlier || earlier->lot.fiche != a.lot.fiche || !same_installation(earlier->lot.installation, a.lot.installation))
        return "vt_wrong_assignment";
    }
    return kAccepted;
  }

  bool is_current(const ActId& id) const {
    for (const auto* r : vt_current_assignments(index))
      if (r->event.id == id) return true;
    return false;
  }

  Code transmit(const Transmit& t) const {
    const Received* e = lookup.find(t.assignment);
    if (!e) return "vt_missing_dependency";
    const auto* a = action_as<Assign>(*e);
    if (!a) return "vt_wrong_assignment";
    if (a->lot.assignee != account) return "vt_not_assignee";
    if (!is_current(t.assignment)) return "vt_assignment_changed";
    for (const auto& id : t.statements)
      if (!lookup.find(id)) return "vt_missing_dependency";
    // The list must match exactly, in any order: with statements S1 and S2 in the lot, [S2, S1]
    // passes and [S1] is refused. Pointages of the snapshot signed by the account count as well.
    if (vt_id_set(t.statements) != vt_actor_lot_statement_ids(index, account, a->lot))
      return "vt_transmission_incomplete";
    return kAccepted;
  }

  Code take_over(const TakeOver& t) const {
    if (!manager) return "vt_manager_required";
    if (!is_current(t.assignment)) return "vt_assignment_changed";
    // The lookup cannot come back empty: `is_current` has just found this id in the index as an
    // assignment.
    const auto* a = action_as<Assign>(*lookup.find(t.assignment));
    // Compared with the statements of the lot's assignee, not with those of the manager taking
    // over.
    if (vt_id_set(t.statements) != vt_lot_statement_ids(index, a->lot)) return "vt_transmission_incomplete";
    return kAccepted;
  }

  Code reserve_change(const ReserveChange& c, bool closed) const {
    const std::string& id = c.reserve.id;
    for (const auto& p : c.parents) {
      const Received* e = lookup.find(p);
      if (!e) return "vt_missing_dependency";
      const auto* earlier = action_as<ReserveChange>(*e);
      if (!earlier || earlier->reserve.id != id) return "vt_wrong_reserve";
    }
    const auto heads = vt_events_matching(index, id);
    const auto effective = effective_vt_reserves(book, index);
    if (!c.deleted && !first_reserve(effective, id) && effective.size() >= kMaxReserves) return "vt_reserve_limit";
    // Several heads mean that this change settles concurrent ones, which takes a manager and a
    // written reason.
    if (heads.size() >= 2) {
      if (!manager) return "vt_manager_required";
      // A reason over 2,000 characters never comes this far: the act's shape refuses it.
      if (!check_required_text(c.reason, 2000)) return "vt_decision_reason_required";
    }
    // The version the change is compared with: the first head in log order, else the stored
    // reserve, else none for a reserve being created.
    std::optional<Reserve> current;
    if (!heads.empty()) current = action_as<ReserveChange>(*heads[0])->reserve;
    else if (const Reserve* stored = first_reserve(book.reserves, id)) current = *stored;
    if (c.deleted) {
      if (!manager) return "vt_manager_required";
      // A reserve cited by any statement of the index cannot be deleted, even when that statement
      // has since been superseded or withdrawn.
      for (const auto& r : index)
        if (const auto* s = action_as<Statement>(r); s && s->reserve_id == id) return "vt_reserve_referenced";
    }
    // On a closed book the change may only set a lift. Lift and number are copied from the current
    // version before comparing, so that a difference in any other field is what gets refused.
    if (closed) {
      if (!current || c.deleted || !c.reserve.lift) return "vt_closed";
      Reserve same = c.reserve;
      same.lift = current->lift;
      same.number = current->number;
      if (!(same == *current)) return "vt_closed";
    } else {
      // Anyone may add a lift, but only a manager may take one off an open book's reserve.
      if (current && current->lift && !c.reserve.lift && !manager) return "vt_manager_required";
      if (!c.reserve.lift) return kAccepted;
    }
    const Lift& lift = *c.reserve.lift;
    // A lift already present in a head, or in the current version below, is not checked against
    // the account again. Someone else can thus edit the text of a lifted reserve or settle its
    // concurrent changes without being its signer.
    for (const auto* h : heads)
      if (action_as<ReserveChange>(*h)->reserve.lift == lift) return kAccepted;
    if (current && current->lift == lift) return kAccepted;
    // The act's shape already holds the name to 300 characters and the visa to 40, and a calendar date has 10:
    // here they must also be there.
    const bool signed_ok = lift.signed_by == account && check_required_text(lift.signed_name, 300) &&
                           check_required_text(lift.visa, 40) && check_required_text(lift.date, 10) &&
                           time::is_calendar_date(lift.date) && is_rfc3339(lift.signed_at);
    return signed_ok ? kAccepted : Code("vt_invalid_lift_signature");
  }
};

}  // namespace

std::optional<std::string_view> validate_vt_act(const CahierVt& book, std::span<const Received> log,
                                                const Event& act, std::string_view account, bool manager) {
  if (!validate_vt_act_shape(act) || act.actor != account) return "vt_invalid_act";
  const std::vector<Received> index = index_vt_acts(log);
  const IdLookup lookup(index);
  // Recording the same act twice is harmless and accepted; the same id with other content is
  // refused, since a recorded act does not change. This comes before the other rules, so a
  // repeated act is not judged on the state it has itself altered.
  if (const Received* same = lookup.find(act.id)) {
    if (same->event == act) return kAccepted;
    return "vt_immutable_act";
  }
  for (const auto& r : index)
    if (r.event.cahier_id != act.cahier_id) return "vt_wrong_cahier";
  // A book in the trash is held to the same limits as a closed one, whatever its state says.
  const bool closed = book_closed(book) || book.trashed_at.has_value();
  const auto& v = act.action.value;
  if (closed) {
    const auto* d = std::get_if<Decide>(&v);
    // Reserve changes, statements and decisions that retain nothing may still come in;
    // `reserve_change` then narrows the first to lifts.
    const bool goes_on = std::holds_alternative<ReserveChange>(v) || std::holds_alternative<Statement>(v) ||
                         (d && !d->retained);
    if (!goes_on) return "vt_closed";
  }
  const Rules rules{book, index, lookup, account, manager};
  return std::visit(
      [&](const auto& a) -> Code {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Start>) return rules.start(a);
        else if constexpr (std::is_same_v<A, Statement>) return rules.statement(a);
        else if constexpr (std::is_same_v<A, Withdraw>) return rules.withdraw(a);
        else if constexpr (std::is_same_v<A, Decide>) return rules.decide(a);
        else if constexpr (std::is_same_v<A, Assign>) return rules.assign(a);
        else if constexpr (std::is_same_v<A, Transmit>) return rules.transmit(a);
        else if constexpr (std::is_same_v<A, TakeOver>) return rules.take_over(a);
        else return rules.reserve_change(a, closed);
      },
      v);
}

// ---- Summaries ----

std::vector<std::string> vt_summary_lines(const CahierVt& book, std::span<const Received> log) {
  // Lists what still has to be settled, in this order: points to review, concurrent reserve
  // changes, signers without a lot, then lots that overlap or are not transmitted. `decide_change`
  // refuses to close a shared book until this list is empty.
  std::vector<std::string> lines;
  const std::vector<Received> index = index_vt_acts(log);
  for (const auto& p : point_states_of_index(book, index))
    if (p.needs_review) lines.push_back(p.target.fiche + " / " + p.target.operation + " : " + *p.reason);
  for (const auto& id : vt_changed_reserve_ids(log))
    if (vt_events_matching(log, id).size() >= 2) lines.push_back("Réserve " + id + " : modifications concurrentes à vérifier");
  const auto current = vt_current_assignments(log);
  std::set<std::pair<std::string, std::string>> uncovered;
  // Goes through the log and not the index, so the pointages that were already in the snapshot at
  // the start call for no lot.
  for (const auto& r : log) {
    const auto* s = action_as<Statement>(r);
    if (!s) continue;
    const bool covered = std::any_of(current.begin(), current.end(), [&](const Received* a) {
      const Lot& lot = action_as<Assign>(*a)->lot;
      return lot.assignee == r.event.actor && lot.fiche == s->target.fiche &&
             lot_installation_matches(lot, s->target.installation);
    });
    if (!covered) uncovered.emplace(s->target.fiche, r.event.actor_name);
  }
  for (const auto& [fiche, name] : uncovered)
    lines.push_back(fiche + " : attribuer un lot à " + name + " pour recevoir sa transmission");
  for (const auto* a : current) {
    const Lot& lot = action_as<Assign>(*a)->lot;
    const bool overlap = std::any_of(current.begin(), current.end(), [&](const Received* b) {
      if (b->event.id == a->event.id) return false;
      const Lot& other = action_as<Assign>(*b)->lot;
      // Two current assignments of one person on one sheet overlap when either covers the whole
      // sheet or both name the same column: "whole sheet" and "I1" overlap, "I1" and "I2" do not.
      return other.fiche == lot.fiche && other.assignee == lot.assignee &&
             (!other.installation || !lot.installation || *other.installation == *lot.installation);
    });
    if (overlap) {
      lines.push_back(lot.fiche + " : attributions concurrentes à vérifier");
      // Which of the overlapping lots a transmission should answer is unclear, so it is not looked
      // for.
      continue;
    }
    // Taken from the index, as the transmit rule does, so that a transmission accepted there
    // compares equal here. A statement added to the lot afterwards makes the sets differ, and the
    // lot counts as not transmitted again.
    const ActIdSet expected = vt_lot_statement_ids(index, lot);
    bool transmitted = false;
    for (const auto& r : log) {
      if (r.late) continue;
      if (const auto* t = action_as<Transmit>(r); t && t->assignment == a->event.id && vt_id_set(t->statements) == expected)
        transmitted = true;
      if (const auto* t = action_as<TakeOver>(r); t && t->assignment == a->event.id && vt_id_set(t->statements) == expected)
        transmitted = true;
      if (transmitted) break;
    }
    if (!transmitted) lines.push_back(lot.fiche + " : travail de " + lot.assignee_name + " non transmis");
  }
  return lines;
}

bool vt_pointages_unchanged(const CahierVt& stored, const CahierVt& edited) {
  for (const auto& e : edited.fiches) {
    const Fiche* s = first_fiche(stored, e.id);
    // A sheet new to the book may come in only without records.
    if (s ? !(e.records == s->records) : !e.records.empty()) return false;
    for (const auto& i : e.installations) {
      const Installation* t = nullptr;
      if (s)
        for (const auto& each : s->installations)
          if (each.id == i.id) {
            t = &each;
            break;
          }
      if (!t) {
        // A new column passes as long as it has no cells, whatever its name or date.
        if (!i.cells.empty()) return false;
        continue;
      }
      // The column's signature fields are compared along with the cells, because they are what
      // signs those cells.
      if (i.cells != t->cells || i.name != t->name || i.date != t->date || i.visa != t->visa ||
          i.signed_by != t->signed_by || i.signed_at != t->signed_at)
        return false;
    }
  }
  return true;
}

}  // namespace qv::protocol::cahier_vt
