// The act log of a shared VT book over the large generated book (cahier_vt_book.hpp): 1,000 and 10,000 acts
// (a start, then statements by four accounts over the unit sheets' operations, some superseding earlier
// ones, reserve changes chained by parents). Each is timed in the same iterations as its plain
// side, and both must give the same result:
// - the fold of the log into the book (`apply_vt_acts`);
// - the collaboration state of the same log (point states and summary lines);
// - the check of one more statement (`validate_vt_act`).
// The plain side is the same rules written as straightforward loops over the log, as one would write them
// once without our act index: the start's pointages turned into the statements they stand for (their ids
// and definitions hashed by SHA-256 directly, the JSON texts written by nlohmann), the live statements
// grouped by point in a std::map, each point decided, the retained pointages copied into the book, the
// reserves' changes folded by their heads; the check reads the shape, the ids and the reserves by hand and
// hashes only the start's pointage ids, not whole statements. Only the operation's canonical text
// (`vt_operation_to_canonical_json`, a byte-exact protocol form) and the time and text helpers are shared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cahier_vt_book.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/sheet.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

namespace {

using namespace qv::protocol::cahier_vt;

// Writes n big-endian into the last four bytes: 258 puts 1 in byte 14 and 2 in byte 15. The log
// starts at 1 because a nil id is read as "no id" by make_log and refused by the statement check.
ActId id_of(std::uint32_t n) {
  ActId id;
  for (int i = 0; i < 4; ++i) id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return id;
}

const std::string kAccounts[4] = {"11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222",
                                  "33333333-3333-3333-3333-333333333333", "44444444-4444-4444-4444-444444444444"};

// `count` includes the start, and n is both an act's id and its place in the log. The book above
// gives 200 unit sheets of 40 operations, so 8,000 points. At least one point is needed, since the
// point is picked modulo their number.
std::vector<Received> make_log(const CahierVt& book, std::size_t count) {
  std::vector<Target> points;
  std::vector<std::string> definitions;
  for (const auto& f : book.fiches) {
    if (f.kind != "unit") continue;
    for (const auto& s : f.sections)
      for (const auto& op : s.operations) {
        // points and definitions are filled in step: the same index p serves both below.
        points.push_back(Target{f.id, "", op.id});
        definitions.push_back(vt_definition_json(book, points.back()).value_or(""));
      }
  }
  std::vector<Received> log;
  // The envelope shared by all acts. They carry one cahier_id, since the check of a statement
  // refuses a log that mixes books.
  auto base = [&](std::uint32_t n, const std::string& actor) {
    Received r;
    r.event.id = id_of(n);
    r.event.cahier_id = id_of(0xffffff);
    r.event.actor = actor;
    r.event.actor_name = "Agent " + actor.substr(0, 1);
    r.event.at = "2024-04-16T09:00:00Z";
    return r;
  };
  Received start = base(1, kAccounts[0]);
  start.event.action.value = Start{book};
  log.push_back(std::move(start));
  // A nil entry means that nothing has touched this point or reserve yet.
  std::vector<ActId> last_on_point(points.size());
  std::vector<ActId> reserve_head(book.reserves.size());
  for (std::uint32_t n = 2; log.size() < count; ++n) {
    const std::string& actor = kAccounts[n % 4];
    Received r = base(n, actor);
    // Every twentieth act changes a reserve: n = 40 takes index 2. With 600 reserves the same one
    // returns 12,000 acts later, and that change then names the earlier one as its parent, so the
    // reserve keeps a single head.
    if (n % 20 == 0 && !book.reserves.empty()) {
      const std::size_t k = (n / 20) % book.reserves.size();
      ReserveChange c;
      c.reserve = book.reserves[k];
      c.reserve.observations = "Observation " + std::to_string(n);
      if (!reserve_head[k].is_nil()) c.parents.push_back(reserve_head[k]);
      reserve_head[k] = r.event.id;
      r.event.action.value = std::move(c);
    } else {
      // 7919 shares no factor with 8,000, so the walk scatters over the points and returns to one
      // only after 8,000 acts. As 8,000 is a multiple of 4, the same account comes back to it, and
      // a superseding statement thus has the signer of the one it replaces.
      const std::size_t p = (n * 7919u) % points.size();
      Statement s;
      s.target = points[p];
      s.definition = definitions[p];
      s.record = Record{n % 5 ? "C" : "NC", "NOM", "2024-04-16", "VIS", "", actor, "Agent", "2024-04-16T09:00:00Z", {}};
      // The last id must be read before the next line overwrites it, or the statement would
      // supersede itself.
      if (n % 3 == 0 && !last_on_point[p].is_nil()) s.supersedes.push_back(last_on_point[p]);
      last_on_point[p] = r.event.id;
      r.event.action.value = std::move(s);
    }
    log.push_back(std::move(r));
  }
  return log;
}

// ---- The plain side ----

namespace plain {

using Text = std::string_view;

bool rfc3339(Text s) { return qv::time::parse_rfc3339_seconds(s).has_value(); }
// The limit counts bytes, not characters: an "é" in UTF-8 takes two. Blank text and text with a
// NUL are refused.
bool required(Text s, std::size_t max) {
  return s.size() <= max && !qv::text::blank(s) && s.find('\0') == Text::npos;
}
// In these two states apply still folds the reserves but leaves the statements out.
bool closed(const CahierVt& book) { return book.state == "closed" || book.state == "archived"; }

// A JSON string: nlohmann's own escaping.
std::string json_text(Text s) { return nlohmann::json(s).dump(); }

// The definitions of one book's points.
class Definitions {
 public:
  // The maps hold views and pointers into the book, so the book must outlive this object and its
  // sheets must not move. emplace ignores a repeated id.
  explicit Definitions(const CahierVt& book) {
    for (const auto& f : book.fiches) fiches_.emplace(f.id, &f);
    for (const auto& g : book.generics) generics_.emplace(g.id, &g);
  }
  // Hashes the sheet's id, identification and template, the row's label or null, and the
  // operation. Renaming a sheet or a row therefore changes the hash, and point_states then sees
  // older statements as made on something else. Nothing is returned when the target cannot be
  // found or the sheet is neither unit nor group.
  std::optional<std::string> of(const Target& t) const {
    auto f = fiches_.find(t.fiche);
    if (f == fiches_.end()) return std::nullopt;
    const Fiche& fiche = *f->second;
    const Fiche* sheet = nullptr;
    const Installation* installation = nullptr;
    if (fiche.kind == "group") {
      for (const auto& i : fiche.installations)
        if (i.id == t.installation) {
          installation = &i;
          break;
        }
      // A group sheet holds no checklist of its own to read here: the row must exist, and the
      // operation is looked up in the generic sheet it names.
      if (!installation || !fiche.generic_id) return std::nullopt;
      auto g = generics_.find(*fiche.generic_id);
      if (g == generics_.end()) return std::nullopt;
      sheet = g->second;
    } else if (fiche.kind == "unit" && t.installation.empty()) {
      sheet = &fiche;
    } else {
      return std::nullopt;
    }
    for (const auto& section : sheet->sections)
      for (const auto& op : section.operations)
        if (op.id == t.operation) {
          // The generic sheet supplies only the operation. The id, identification and template are
          // the group sheet's own, so two groups sharing a generic sheet get different hashes.
          std::string text = "[" + json_text(fiche.id) + "," + json_text(fiche.identification) + "," +
                             std::to_string(fiche.template_) + "," + (installation ? json_text(installation->label) : "null") +
                             ",";
          vt_operation_to_canonical_json(text, op);
          text += "]";
          return qv::sha256_hex(text);
        }
    return std::nullopt;
  }

 private:
  std::unordered_map<Text, const Fiche*> fiches_, generics_;  // the first of an id
};

// The id depends only on the start's id and the target, so it can be recomputed at will and a
// later act can cite a pointage that has no act in the log.
ActId pointage_id(const ActId& start, const Target& t) {
  const std::string hex = qv::sha256_hex("[" + json_text(start.to_string()) + ",{\"fiche\":" + json_text(t.fiche) +
                                         ",\"installation\":" + json_text(t.installation) +
                                         ",\"operation\":" + json_text(t.operation) + "}]");
  ActId id;
  // Takes the first 32 hex digits, two per byte: byte 1 comes from digits 2 and 3.
  for (std::size_t i = 0; i < 16; ++i) std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, id.bytes[i], 16);
  return id;
}

// One pointage of a start's snapshot: where it is and what it says.
struct Pointage {
  Target target;
  Record record;
  // True for a cell of a group row, whose signature is the row's and not its own.
  bool inherited = false;
};

// The pointages of a snapshot, in book order, a cell read with its row's signature.
std::vector<Pointage> pointages_of(const CahierVt& snapshot) {
  std::vector<Pointage> out;
  for (const auto& fiche : snapshot.fiches) {
    for (const auto& [op, record] : fiche.records) out.push_back({{fiche.id, "", op}, record, false});
    for (const auto& inst : fiche.installations)
      for (const auto& [op, cell] : inst.cells) {
        // A cell stores just its value, so name, date, visa and signer are copied from the row,
        // and the measure is left empty.
        Record r{cell, inst.name, inst.date, inst.visa, "", inst.signed_by, inst.signed_name, inst.signed_at, {}};
        if (auto l = inst.lifted.find(op); l != inst.lifted.end()) r.lifted_reserve = l->second;
        out.push_back({{fiche.id, inst.id, op}, std::move(r), true});
      }
  }
  return out;
}

// The statement a pointage of the start stands for.
Received pointage_statement(const Received& start, const CahierVt& snapshot, const Definitions& definitions,
                            const ActId& id, Pointage p) {
  // Turns a pointage into the statement act it stands for, under the id the caller computed. The
  // signer becomes the actor and the signing time the act's time. The definition comes from the
  // snapshot, not from the current book, so a sheet changed since the start shows up as a
  // mismatch.
  Statement s;
  // The definition must be computed before the target is moved away on the next line.
  s.definition = definitions.of(p.target).value_or("");
  s.target = std::move(p.target);
  const Text v = p.record.value;
  // The book cites a reserve by number, a statement by id: "R2" becomes the value "R" with reserve
  // id "res2". "R" alone, an unknown number or one too large for 32 bits leaves the value as it
  // was.
  if (v.size() >= 2 && v[0] == 'R') {
    Text digits = v.substr(1);
    // from_chars takes no plus sign, so one is skipped by hand. "R+" leaves no digits and is not
    // converted.
    if (digits[0] == '+') digits.remove_prefix(1);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && ec == std::errc{} && end == digits.data() + digits.size())
      for (const auto& r : snapshot.reserves)
        if (r.number == n) {
          s.reserve_id = r.id;
          // `v` and `digits` view this very string, so they must not be read after it is
          // overwritten.
          p.record.value = "R";
          break;
        }
  }
  if (auto sig = snapshot.signatures.find(p.record.visa); sig != snapshot.signatures.end()) s.signature = sig->second;
  s.inherited_column_signature = p.inherited;
  Received out;
  out.received_at = start.received_at;
  out.event.id = id;
  out.event.cahier_id = start.event.cahier_id;
  // The signer's fields are copied out before the record is moved into the statement below.
  out.event.actor = p.record.signed_by;
  out.event.actor_name = p.record.signed_name;
  out.event.at = p.record.signed_at;
  s.record = std::move(p.record);
  out.event.action.value = std::move(s);
  return out;
}

// The log and, after it, the statements of its starts' pointages (an id already seen adds nothing).
struct Acts {
  std::vector<const Received*> all;
  // A deque, because `all` and `by_id` point at its elements and push_back on a deque does not
  // move them, as a vector could.
  std::deque<Received> pointages;
  std::map<ActId, const Received*> by_id;  // the first of an id

  // All the log's ids go in before any pointage is built, so a logged act wins over a pointage
  // with the same id wherever it stands in the log. The log must outlive this object, which only
  // points into it.
  explicit Acts(const std::vector<Received>& log) {
    for (const auto& r : log) {
      all.push_back(&r);
      by_id.emplace(r.event.id, &r);
    }
    for (const auto& r : log) {
      const auto* start = action_as<Start>(r);
      if (!start) continue;
      const Definitions definitions(*start->snapshot);
      for (auto& p : pointages_of(*start->snapshot)) {
        // A pointage with neither value nor measure says nothing and yields no statement.
        if (p.record.value.empty() && p.record.measure.empty()) continue;
        const ActId id = pointage_id(r.event.id, p.target);
        if (by_id.contains(id)) continue;
        pointages.push_back(pointage_statement(r, *start->snapshot, definitions, id, std::move(p)));
        all.push_back(&pointages.back());
        by_id.emplace(id, &pointages.back());
      }
    }
  }
};

// Works in two passes, because a statement can be judged live only once every act that may end it
// has been read. A target whose statements are all ended gets no state, and apply then leaves its
// entry as it is in the book. The map keeps the result in target order, which matters because the
// benchmark compares the lists element by element.
std::vector<PointState> point_states(const CahierVt& book, const Acts& acts) {
  std::set<ActId> ended, replaced;
  std::map<Target, std::vector<const Received*>> decisions;
  for (const Received* r : acts.all) {
    if (const auto* d = action_as<Decide>(*r)) {
      replaced.insert(d->replaces.begin(), d->replaces.end());
      decisions[d->target].push_back(r);
    }
    // A late act ends nothing, though a late statement still counts as a candidate and sends its
    // point to review. Decisions are read above this test, so a late one still replaces others.
    if (r->late) continue;
    if (const auto* s = action_as<Statement>(*r)) ended.insert(s->supersedes.begin(), s->supersedes.end());
    if (const auto* w = action_as<Withdraw>(*r)) ended.insert(w->statement);
  }
  std::map<Target, std::vector<const Received*>> points;
  for (const Received* r : acts.all)
    if (const auto* s = action_as<Statement>(*r); s && !ended.contains(r->event.id)) points[s->target].push_back(r);
  const Definitions definitions(book);
  std::vector<PointState> out;
  for (const auto& [target, live] : points) {
    PointState p;
    p.target = target;
    bool late = false;
    for (const Received* r : live) {
      p.candidates.push_back(r->event.id);
      late = late || r->late;
    }
    // Sorting makes the candidates independent of the order in which the acts arrived.
    std::sort(p.candidates.begin(), p.candidates.end());
    const std::set<ActId> candidates(p.candidates.begin(), p.candidates.end());
    const std::optional<std::string> current = definitions.of(target);
    // Starting from true when the operation is gone also protects `*current` below, which is then
    // never evaluated.
    bool stale = !current;
    for (const Received* r : live) {
      const auto& s = *action_as<Statement>(*r);
      const Record& rec = s.record;
      // A statement is current if it was made on the same definition, has a valid time, and is
      // signed by its own actor. "NA" is excused from name, visa and date.
      stale = stale || s.definition != *current || r->event.actor.empty() || !rfc3339(r->event.at) ||
              rec.signed_by != r->event.actor || qv::text::blank(rec.signed_name) ||
              (rec.value != "NA" && (qv::text::blank(rec.name) || qv::text::blank(rec.visa) || rec.date.empty()));
      if (stale) break;
    }
    // A decision counts only if none replaced it and it was taken on the present definition and
    // exactly the present candidates. One taken over {a, b} lapses as soon as a statement c joins
    // them.
    std::vector<std::optional<ActId>> retained;
    if (auto it = decisions.find(target); it != decisions.end())
      for (const Received* r : it->second) {
        const auto& d = *action_as<Decide>(*r);
        if (!replaced.contains(r->event.id) && d.definition == current &&
            std::set<ActId>(d.candidates.begin(), d.candidates.end()) == candidates)
          retained.push_back(d.retained);
      }
    std::optional<std::string_view> reason;
    // The order of the tests is the rule. One valid decision settles the point even if a statement
    // is late or stale, and two or more always need review. Without a decision, lateness comes
    // before staleness, and only a lone clean statement is retained by itself. In this log, a unit
    // point with its start pointage and a later statement has two candidates and no decision, so
    // it goes to review.
    if (retained.size() == 1) p.retained = retained[0];
    else if (retained.size() >= 2) reason = kReviewConcurrentDecisions;
    else if (late) reason = kReviewLate;
    else if (stale) reason = current ? kReviewChanged : kReviewDeleted;
    else if (live.size() == 1) p.retained = live[0]->event.id;
    else reason = kReviewCompeting;
    if (reason) p.reason = std::string(*reason);
    p.needs_review = reason.has_value();
    out.push_back(std::move(p));
  }
  return out;
}

// The changes of each reserve, and which of them no later change names as a parent.
struct ReserveChanges {
  std::map<std::string, std::vector<const Received*>> of;
  explicit ReserveChanges(const std::vector<Received>& log) {
    for (const auto& r : log)
      if (const auto* c = action_as<ReserveChange>(r)) of[c->reserve.id].push_back(&r);
  }
  // With a change A and then B and C that both name A as parent, the heads are B and C: two
  // concurrent changes. An unbroken chain has one head.
  static std::vector<const Received*> heads(const std::vector<const Received*>& changes) {
    std::set<ActId> parents;
    for (const Received* r : changes) {
      const auto& p = action_as<ReserveChange>(*r)->parents;
      parents.insert(p.begin(), p.end());
    }
    std::vector<const Received*> out;
    for (const Received* r : changes)
      if (!parents.contains(r->event.id)) out.push_back(r);
    return out;
  }
};

// Only a reserve with a single head is replaced; with concurrent heads the book's version stands
// until someone settles them.
std::vector<Reserve> reserves(const CahierVt& book, const ReserveChanges& changes) {
  std::vector<Reserve> list = book.reserves;
  for (const auto& [id, of_id] : changes.of) {
    const auto heads = ReserveChanges::heads(of_id);
    if (heads.size() != 1) continue;
    const ReserveChange& head = *action_as<ReserveChange>(*heads[0]);
    // The number does not follow the edited content: the first one found on a received change
    // wins, then the book's, and the head's own only as a last resort.
    std::optional<std::uint32_t> number;
    for (const Received* r : of_id)
      if (r->reserve_number) {
        number = r->reserve_number;
        break;
      }
    for (const auto& r : book.reserves)
      if (!number && r.id == id) number = r.number;
    // The old version goes first, so a deletion needs nothing more and an edit does not leave the
    // reserve twice.
    std::erase_if(list, [&](const Reserve& r) { return r.id == id; });
    if (head.deleted) continue;
    list.push_back(head.reserve);
    list.back().number = number.value_or(head.reserve.number);
  }
  // A stable sort keeps reserves that share a number in the order they had in the list.
  std::stable_sort(list.begin(), list.end(), [](const Reserve& a, const Reserve& b) { return a.number < b.number; });
  return list;
}

// Every pointage citing a lifted reserve ("R12", "r12", spaces around) reads "C".
void mark_lifted(CahierVt& book) {
  std::set<std::uint32_t> lifted;
  for (const auto& r : book.reserves)
    if (r.lift) lifted.insert(r.number);
  if (lifted.empty()) return;
  // Reads the whole text or nothing: " r12 " cites 12, while "R", "R?" and "R1a" are left alone.
  auto mark = [&](std::string& value) {
    const Text t = qv::text::trim_white_space(value);
    if (t.size() < 2 || (t[0] != 'R' && t[0] != 'r')) return;
    // 64 bits hold ten times the largest 32-bit number plus a digit, so the test against
    // UINT32_MAX runs before anything can wrap.
    std::uint64_t n = 0;
    for (char c : t.substr(1)) {
      if (c < '0' || c > '9' || (n = n * 10 + static_cast<std::uint64_t>(c - '0')) > UINT32_MAX) return;
    }
    if (lifted.contains(static_cast<std::uint32_t>(n))) value = "C";
  };
  for (auto& fiche : book.fiches) {
    for (auto& [op, record] : fiche.records) mark(record.value);
    for (auto& inst : fiche.installations)
      for (auto& [op, cell] : inst.cells) mark(cell);
  }
}

CahierVt apply(const CahierVt& book, const std::vector<Received>& log) {
  CahierVt e = book;
  // Reserves are folded first, since both the lifted marks and the numbers written into pointages
  // below are read from them.
  e.reserves = reserves(book, ReserveChanges(log));
  // Done before the early return, so a closed book also shows lifted reserves as "C".
  mark_lifted(e);
  if (closed(book)) return e;
  const Acts acts(log);
  // The retained records of each row, from which its signature is rebuilt at the end. They point
  // into `acts`, which lives as long.
  std::map<std::pair<std::string, std::string>, std::vector<const Record*>> columns;
  std::unordered_map<Text, Fiche*> fiches;
  for (auto& f : e.fiches) fiches.emplace(f.id, &f);
  for (const PointState& p : point_states(book, acts)) {
    const Statement* retained = nullptr;
    if (p.retained)
      if (auto it = acts.by_id.find(*p.retained); it != acts.by_id.end()) retained = action_as<Statement>(*it->second);
    std::optional<Record> pointage;
    if (retained) {
      // A copy, because the value may be rewritten while `columns` keeps pointing at the original
      // record.
      pointage = retained->record;
      if (retained->reserve_id) {
        auto r = std::find_if(e.reserves.begin(), e.reserves.end(),
                              [&](const Reserve& each) { return each.id == *retained->reserve_id; });
        // The id is turned back into the reserve's present number: "res2" reads "R2", or "R?" if
        // the reserve has been deleted.
        pointage->value = r == e.reserves.end() ? "R?" : "R" + std::to_string(r->number);
      }
      if (!p.target.installation.empty()) columns[{p.target.fiche, p.target.installation}].push_back(&retained->record);
    }
    auto f = fiches.find(p.target.fiche);
    if (f == fiches.end()) continue;
    Fiche& fiche = *f->second;
    if (p.target.installation.empty()) {
      // A point with nothing retained loses its entry, even one the book already had, so a
      // disputed pointage does not appear as settled.
      if (pointage) fiche.records.insert_or_assign(p.target.operation, std::move(*pointage));
      else fiche.records.erase(p.target.operation);
      continue;
    }
    for (auto& inst : fiche.installations)
      if (inst.id == p.target.installation) {
        if (pointage) inst.cells.insert_or_assign(p.target.operation, std::move(pointage->value));
        else inst.cells.erase(p.target.operation);
        break;
      }
  }
  // Needed a second time, since the loop may have just written citations of lifted reserves.
  mark_lifted(e);
  // The set sorts the values and drops duplicates, so two signers read "DURAND / MARTIN" whatever
  // the order of their acts.
  auto joined = [](const std::vector<const Record*>& records, std::string Record::*field) {
    std::set<std::string> values;
    for (const Record* r : records)
      if (!(r->*field).empty()) values.insert(r->*field);
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : " / ") + v;
    return out;
  };
  for (auto& fiche : e.fiches)
    for (auto& inst : fiche.installations)
      if (auto it = columns.find({fiche.id, inst.id}); it != columns.end()) {
        inst.name = joined(it->second, &Record::name);
        inst.visa = joined(it->second, &Record::visa);
        // The latest date wins. Comparing text works because year, month and day come in that
        // order with fixed widths.
        inst.date.clear();
        for (const Record* r : it->second) inst.date = std::max(inst.date, r->date);
      }
  return e;
}

// A lot that names no installation covers the whole sheet.
bool on_lot(const Lot& lot, const Statement& s) {
  return lot.fiche == s.target.fiche && (!lot.installation || *lot.installation == s.target.installation);
}

std::set<ActId> ids(const std::vector<ActId>& list) { return {list.begin(), list.end()}; }

struct State {
  std::vector<PointState> points;
  std::vector<std::string> lines;
};

// The order of the blocks is part of the result, as the lines are compared one by one: points to
// review, concurrent reserve changes, work outside any lot, then the lots themselves.
State collaboration(const CahierVt& book, const std::vector<Received>& log) {
  State out;
  const Acts acts(log);
  out.points = point_states(book, acts);
  for (const auto& p : out.points)
    if (p.needs_review) out.lines.push_back(p.target.fiche + " / " + p.target.operation + " : " + *p.reason);
  for (const auto& [id, changes] : ReserveChanges(log).of)
    if (ReserveChanges::heads(changes).size() >= 2)
      out.lines.push_back("Réserve " + id + " : modifications concurrentes à vérifier");
  // A late assignment neither replaces another nor becomes current.
  std::set<ActId> replaced;
  for (const auto& r : log)
    if (const auto* a = action_as<Assign>(r); a && !r.late) replaced.insert(a->replaces.begin(), a->replaces.end());
  std::vector<const Received*> current;
  for (const auto& r : log)
    if (action_as<Assign>(r) && !r.late && !replaced.contains(r.event.id)) current.push_back(&r);
  // A set, so many statements by one person on one sheet give a single line.
  std::set<std::pair<std::string, std::string>> uncovered;
  // Reads the log and not `acts.all`, so the start's pointages do not call for a lot.
  for (const auto& r : log) {
    const auto* s = action_as<Statement>(r);
    if (!s) continue;
    bool covered = false;
    for (const Received* a : current) {
      const Lot& lot = action_as<Assign>(*a)->lot;
      covered = covered || (lot.assignee == r.event.actor && on_lot(lot, *s));
    }
    if (!covered) uncovered.emplace(s->target.fiche, r.event.actor_name);
  }
  for (const auto& [fiche, name] : uncovered)
    out.lines.push_back(fiche + " : attribuer un lot à " + name + " pour recevoir sa transmission");
  for (const Received* a : current) {
    const Lot& lot = action_as<Assign>(*a)->lot;
    // Two current lots of one assignee on one sheet clash if either covers the whole sheet or both
    // name the same row. Lots on two different rows do not.
    bool overlap = false;
    for (const Received* b : current) {
      const Lot& other = action_as<Assign>(*b)->lot;
      overlap = overlap || (b->event.id != a->event.id && other.fiche == lot.fiche && other.assignee == lot.assignee &&
                            (!other.installation || !lot.installation || *other.installation == *lot.installation));
    }
    if (overlap) {
      out.lines.push_back(lot.fiche + " : attributions concurrentes à vérifier");
      // A contested lot is reported once and not also as untransmitted.
      continue;
    }
    // Here the start's pointages do count, and so do statements since superseded. The handover
    // must list exactly this set, so one more statement by the assignee makes an earlier
    // transmission incomplete.
    std::set<ActId> expected;
    for (const Received* r : acts.all)
      if (const auto* s = action_as<Statement>(*r); s && r->event.actor == lot.assignee && on_lot(lot, *s))
        expected.insert(r->event.id);
    bool transmitted = false;
    for (const auto& r : log) {
      if (r.late) continue;
      if (const auto* t = action_as<Transmit>(r))
        transmitted = transmitted || (t->assignment == a->event.id && ids(t->statements) == expected);
      if (const auto* t = action_as<TakeOver>(r))
        transmitted = transmitted || (t->assignment == a->event.id && ids(t->statements) == expected);
    }
    if (!transmitted) out.lines.push_back(lot.fiche + " : travail de " + lot.assignee_name + " non transmis");
  }
  return out;
}

// An empty list passes. A duplicate shows as a set smaller than the list.
bool id_list(const std::vector<ActId>& list) {
  if (list.size() > 10000) return false;
  for (const auto& id : list)
    if (id.is_nil()) return false;
  return ids(list).size() == list.size();
}

// The check of a statement act (the only kind this benchmark submits; nothing when accepted). A statement
// goes on in a closed book, so the book's state is not read.
std::optional<std::string_view> validate_statement(const CahierVt& book, const std::vector<Received>& log,
                                                   const Event& act, Text account) {
  const auto* s = std::get_if<Statement>(&act.action.value);
  if (!s) return "unsupported";
  const Record& r = s->record;
  // Both letter cases pass here, although a later comparison with the computed hash is exact.
  const bool hex = s->definition.size() == 64 &&
                   s->definition.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  // A reserve id must be present exactly when the value is "R", and "NA" alone may omit name, visa
  // and date. The id list comes after the cheaper tests on the text, and && stops at the first
  // failure.
  const bool shape =
      !act.id.is_nil() && !act.cahier_id.is_nil() && qv::json::Uuid::parse(act.actor).has_value() &&
      required(act.actor_name, 300) && rfc3339(act.at) && required(s->target.fiche, 64) &&
      s->target.installation.size() <= 64 && required(s->target.operation, 64) && hex &&
      (!s->signature || (s->signature->size() <= 40000 && s->signature->starts_with("data:image/png;base64,"))) &&
      id_list(s->supersedes) && (r.value == "C" || r.value == "R" || r.value == "NA" || r.value == "NC") &&
      (r.value == "R") == s->reserve_id.has_value() && (!s->reserve_id || required(*s->reserve_id, 64)) &&
      r.signed_by == act.actor && required(r.signed_name, 300) &&
      (r.value == "NA" || (required(r.name, 300) && required(r.visa, 100) && qv::time::is_calendar_date(r.date))) &&
      rfc3339(r.signed_at) && r.measure.size() <= 4000 && !r.lifted_reserve;
  if (!shape || act.actor != account) return "vt_invalid_act";
  // The ids of the log, then of the start's pointages: the first of an id counts.
  std::map<ActId, const Received*> log_ids;
  for (const auto& each : log) log_ids.emplace(each.event.id, &each);
  struct Stand {
    const Received* start;
    Pointage pointage;
  };
  // Holds the pointages by id without building their statements; one is built further down only if
  // the submitted act has its id.
  std::map<ActId, Stand> pointage_ids;
  for (const auto& each : log)
    if (const auto* start = action_as<Start>(each))
      for (auto& p : pointages_of(*start->snapshot)) {
        if (p.record.value.empty() && p.record.measure.empty()) continue;
        const ActId id = pointage_id(each.event.id, p.target);
        if (!log_ids.contains(id)) pointage_ids.emplace(id, Stand{&each, std::move(p)});
      }
  // The act already held: the same act again is accepted, another one under its id refused.
  if (auto same = log_ids.find(act.id); same != log_ids.end())
    return same->second->event == act ? std::nullopt : std::optional<std::string_view>("vt_immutable_act");
  // A pointage of the start is as immutable as a logged act, so its full statement is rebuilt to
  // compare.
  if (auto same = pointage_ids.find(act.id); same != pointage_ids.end()) {
    const CahierVt& snapshot = *action_as<Start>(*same->second.start)->snapshot;
    const Definitions definitions(snapshot);
    const Received held =
        pointage_statement(*same->second.start, snapshot, definitions, act.id, same->second.pointage);
    return held.event == act ? std::nullopt : std::optional<std::string_view>("vt_immutable_act");
  }
  // From here on the act is new. The order of the tests decides which code is returned when
  // several apply, and the benchmark compares that code with the library's.
  for (const auto& each : log)
    if (each.event.cahier_id != act.cahier_id) return "vt_wrong_cahier";
  // Row signatures are accepted only in the start's own pointages, which were answered above.
  if (s->inherited_column_signature) return "vt_migration_only";
  if (s->reserve_id) {
    const auto list = reserves(book, ReserveChanges(log));
    // The reserve must exist after the fold and still be open; one lifted or deleted by a later
    // change is refused.
    if (std::none_of(list.begin(), list.end(), [&](const Reserve& each) { return each.id == *s->reserve_id && !each.lift; }))
      return "vt_missing_reserve";
  }
  // A signer may replace only their own statements, on the same target. The log is searched before
  // the start's pointages, where the signer stands for the actor.
  for (const auto& id : s->supersedes) {
    if (auto e = log_ids.find(id); e != log_ids.end()) {
      const auto* earlier = action_as<Statement>(*e->second);
      if (!earlier) return "vt_not_statement";
      if (e->second->event.actor != account || !(earlier->target == s->target)) return "vt_cannot_replace_other_signer";
    } else if (auto v = pointage_ids.find(id); v != pointage_ids.end()) {
      if (v->second.pointage.record.signed_by != account || !(v->second.pointage.target == s->target))
        return "vt_cannot_replace_other_signer";
    } else {
      return "vt_missing_dependency";
    }
  }
  return std::nullopt;
}

}  // namespace plain

const CahierVt& book() {
  // Built once on first use and shared read-only. make_log asks for it before any timing starts,
  // so its cost stays out of the measurements.
  static const CahierVt b = qv::bench::make_cahier_vt();
  return b;
}

using Clock = qv::bench::SideBySide::clock;

void BM_ApplyActs(benchmark::State& state) {
  const auto log = make_log(book(), static_cast<std::size_t>(state.range(0)));
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    CahierVt effective = apply_vt_acts(book(), log);
    const auto t1 = Clock::now();
    CahierVt plain = plain::apply(book(), log);
    const auto t2 = Clock::now();
    // Compared outside both timed spans. The return leaves the loop at once, before anything is
    // reported.
    if (!(effective == plain)) {
      state.SkipWithError("different books");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "fold", "plain");
  state.counters["acts"] = static_cast<double>(log.size());
}

void BM_CollaborationState(benchmark::State& state) {
  const auto log = make_log(book(), static_cast<std::size_t>(state.range(0)));
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto points = vt_point_states(book(), log);
    auto lines = vt_summary_lines(book(), log);
    const auto t1 = Clock::now();
    // One plain call answers what the library splits into two, so both spans cover the points and
    // the lines.
    auto plain = plain::collaboration(book(), log);
    const auto t2 = Clock::now();
    if (points != plain.points || lines != plain.lines) {
      state.SkipWithError("different states");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "state", "plain");
  state.counters["acts"] = static_cast<double>(log.size());
}

void BM_ValidateOneAct(benchmark::State& state) {
  const auto log = make_log(book(), static_cast<std::size_t>(state.range(0)));
  // The loop leaves the last statement. With 1,000 acts that is act 999, as act 1,000 changes a
  // reserve; 999 % 5 is 4, so its value is "C", which the shape check accepts.
  Event act;
  for (const auto& r : log)
    if (action_as<Statement>(r)) act = r.event;
  // An id beyond those in the log makes this a new act, so the check runs through instead of
  // stopping at the act already held.
  act.id = id_of(0xfffff0);
  auto& s = std::get<Statement>(act.action.value);
  s.supersedes.clear();
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto code = validate_vt_act(book(), log, act, act.actor, false);
    const auto t1 = Clock::now();
    auto plain = plain::validate_statement(book(), log, act, act.actor);
    const auto t2 = Clock::now();
    if (code != plain) {
      state.SkipWithError("different answers");
      return;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "validate", "plain");
  state.counters["acts"] = static_cast<double>(log.size());
}

}  // namespace

// The argument is the number of acts, start included. The iteration count is fixed because each
// iteration runs both sides and the comparison, so the benchmark's own time covers all three; the
// split comes from the counters.
BENCHMARK(BM_ApplyActs)->Apply(qv::bench::sizes<1000, 10000>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(3));
BENCHMARK(BM_CollaborationState)->Apply(qv::bench::sizes<1000, 10000>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(3));
BENCHMARK(BM_ValidateOneAct)->Apply(qv::bench::sizes<1000, 10000>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qv::bench::iterations(3));
BENCHMARK_MAIN();
