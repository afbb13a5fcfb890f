// The act index and the fold. The stored book is never rewritten by acts: whoever needs the book as its
// collaborators see it folds the log into a copy, so that every workstation holding the same log sees the same
// book, whatever order the acts came in. The index adds one virtual statement per pointage of each start
// snapshot, with an id every workstation derives alike, so that the pointages that stood when the shared work
// began compete like any statement. A reserve's changes form a graph by their parents: its one head is the
// reserve as it stands, and two heads leave it as stored until a manager settles them.
#include <algorithm>
#include <charconv>
#include <utility>

#include "domain/encoding.hpp"
#include "domain/json/write.hpp"
#include "protocol/cahier_vt/collaboration_parts.hpp"
#include "protocol/cahier_vt/counts.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::protocol::cahier_vt {

namespace {

// The id is the first 16 bytes of the SHA-256 of a compact JSON text, the start's id followed by
// the target. Field order, quoting and the lack of spaces all enter the hash: a change to any of
// them gives every virtual statement a new id, and acts that supersede, withdraw or decide on the
// old ids no longer reach it.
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
  // Two hex digits make one byte: i = 3 reads digits 6 and 7, and "ff" there gives 255. Only 32 of
  // the 64 digits are used.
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
  // std::from_chars takes no leading "+", so one is removed by hand: "R+12" gives 12 like "R12",
  // while "R++12" and "R+" give nothing.
  if (rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // Both tests are needed: 4294967296 overflows and sets ec, whereas "R12a" parses as 12 without
  // error and is caught only because end stops before the "a".
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

void add_virtual(std::vector<Received>& out, std::set<ActId>& ids, const Received& start, const CahierVt& snapshot,
                 const detail::Definitions& definitions, Target target, Record record, bool inherited) {
  if (record.value.empty() && record.measure.empty()) return;
  ActId id = virtual_statement_id(start.event.id, target);
  // The set holds the ids of the log as well as those added so far, so a start present twice, or a
  // target met twice in a snapshot, yields one statement, the first.
  if (!ids.insert(id).second) return;
  Statement s;
  // The definition comes from the snapshot, not from the book as it is now, so that an operation
  // changed since the start shows up as a different hash in the review. It must be read before
  // target is moved away on the next line.
  s.definition = definitions.json(target).value_or("");
  s.target = std::move(target);
  // A value such as "R12" becomes a plain "R" plus the id of reserve 12, so the fold can later
  // write whatever number that reserve then bears. When the snapshot has no reserve 12, the value
  // stays "R12" and no reserve id is set.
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
  // The actor is whoever signed the pointage, not whoever started the shared work: the review asks
  // for signed_by to equal the actor, and sends a point with an unsigned pointage to the manager.
  v.event.actor = record.signed_by;
  v.event.actor_name = record.signed_name;
  v.event.at = record.signed_at;
  s.record = std::move(record);
  v.event.action.value = std::move(s);
  out.push_back(std::move(v));
}

// The set sorts and removes duplicates, so "MB", "AL", "MB" gives "AL / MB" whatever the order of
// the records. Empty values are skipped.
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

namespace detail {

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

// With A, then B and C both made on A, the parents are {A} and the heads are B and C. Every entry
// must be a ReserveChange, since the action is dereferenced unchecked.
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

}  // namespace detail

std::vector<Received> index_vt_acts(std::span<const Received> log) {
  // An upper bound: empty pointages and ids already known are skipped later, so the reserved room
  // is enough and the vector does not reallocate while it grows.
  std::size_t size = log.size();
  for (const auto& r : log)
    if (const auto* s = action_as<Start>(r))
      for (const auto& fiche : s->snapshot->fiches) {
        size += fiche.records.size();
        for (const auto& inst : fiche.installations) size += inst.cells.size();
      }
  std::vector<Received> out;
  out.reserve(size);
  // The log goes in first and in its own order, with the virtual statements after it. IdLookup
  // keeps the first entry of an id, so a logged act wins over a virtual one.
  out.assign(log.begin(), log.end());
  std::set<ActId> ids;
  for (const auto& r : out) ids.insert(r.event.id);
  for (const auto& start : log) {
    const auto* s = action_as<Start>(start);
    if (!s) continue;
    const CahierVt& snapshot = *s->snapshot;
    const detail::Definitions definitions(snapshot);
    for (const auto& fiche : snapshot.fiches) {
      for (const auto& [op, record] : fiche.records)
        add_virtual(out, ids, start, snapshot, definitions, Target{fiche.id, "", op}, record, false);
      for (const auto& inst : fiche.installations) {
        for (const auto& [op, cell] : inst.cells) {
          // A cell holds only a value. Name, date, visa and signer belong to the whole column, so
          // each cell's record borrows them and is flagged as inherited.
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
  const std::vector<Received> index = index_vt_acts(log);
  return detail::point_states_of_index(book, index);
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
    auto heads = detail::heads_of(of_id);
    // Changes that name each other as parents leave no head at all. That is handled like two
    // heads: skipping before the erase below keeps the stored reserve.
    if (heads.size() != 1) continue;
    const auto& head = *action_as<ReserveChange>(*heads[0]);
    std::optional<std::uint32_t> number;
    // The number comes from the first change in log order that carries one, then from the stored
    // reserve, and only failing both from the head's own text. An edit that states another number
    // therefore does not renumber a reserve that has one.
    for (const auto* r : of_id)
      if (r->reserve_number) {
        number = r->reserve_number;
        break;
      }
    if (!number)
      if (const Reserve* stored = detail::first_reserve(book.reserves, id)) number = stored->number;
    // Erasing comes before the deletion test, so a deleting head removes the stored reserve and
    // adds nothing back.
    std::erase_if(list, [&](const Reserve& r) { return r.id == id; });
    if (head.deleted) continue;
    Reserve copy = head.reserve;
    copy.number = number.value_or(head.reserve.number);
    list.push_back(std::move(copy));
  }
  // Reserves sharing a number keep their order: untouched stored ones first, then changed ones by
  // id.
  std::stable_sort(list.begin(), list.end(), [](const Reserve& a, const Reserve& b) { return a.number < b.number; });
  return list;
}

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
  // Reserves are folded first because both the lifted marks and the "R" numbers written below are
  // read from them.
  e.reserves = effective_vt_reserves(book, log);
  // This pass serves what the loop below never touches: a closed book, and points without a live
  // statement, which keep their stored value.
  mark_lifted_reserve_pointages(e, lifted_reserve_numbers(e.reserves));
  if (detail::book_closed(book)) return e;
  const std::vector<Received> index = index_vt_acts(log);
  // The index must stay alive and unchanged to the end of the function: lookup and columns hold
  // pointers into it.
  const std::vector<PointState> points = detail::point_states_of_index(book, index);
  const detail::IdLookup lookup(index);
  // Retained statements by fiche and installation, in point order, for the column signatures.
  std::map<std::pair<std::string, std::string>, std::vector<const Record*>> columns;
  // A point that has live statements but retains none loses its pointage in the copy until it is
  // settled.
  for (const auto& p : points) {
    const Statement* retained = nullptr;
    if (p.retained)
      if (const Received* r = lookup.find(*p.retained)) retained = action_as<Statement>(*r);
    std::optional<Record> pointage;
    if (retained) {
      pointage = retained->record;
      if (retained->reserve_id) {
        const Reserve* reserve = detail::first_reserve(e.reserves, *retained->reserve_id);
        // A reserve now numbered 7 gives "R7"; one deleted or unknown gives "R?".
        pointage->value = reserve ? "R" + std::to_string(reserve->number) : "R?";
      }
      if (!p.target.installation.empty())
        columns[{p.target.fiche, p.target.installation}].push_back(&retained->record);
    }
    Fiche* fiche = detail::first_fiche(e, p.target.fiche);
    if (!fiche) continue;
    if (p.target.installation.empty()) {
      if (pointage) fiche->records.insert_or_assign(p.target.operation, std::move(*pointage));
      else fiche->records.erase(p.target.operation);
      continue;
    }
    auto inst = std::find_if(fiche->installations.begin(), fiche->installations.end(),
                             [&](const Installation& i) { return i.id == p.target.installation; });
    if (inst == fiche->installations.end()) continue;
    // Only the value fits in a cell. The signature parts reach the column through the columns map
    // after the loop.
    if (pointage) inst->cells.insert_or_assign(p.target.operation, std::move(pointage->value));
    else inst->cells.erase(p.target.operation);
  }
  // The loop has just written fresh "R" numbers, some perhaps of lifted reserves, so the marking
  // has to run again.
  mark_lifted_reserve_pointages(e, lifted_reserve_numbers(e.reserves));
  if (!columns.empty()) {
    for (auto& fiche : e.fiches)
      for (auto& inst : fiche.installations) {
        auto it = columns.find({fiche.id, inst.id});
        // A column without any retained statement keeps its stored name, visa and date.
        if (it == columns.end()) continue;
        inst.name = joined_distinct(it->second, &Record::name);
        inst.visa = joined_distinct(it->second, &Record::visa);
        std::string date;
        // Dates are compared as text, which finds the latest as long as they are written year
        // first: "2024-05-10" beats "2024-05-09", and an empty date loses to any other.
        for (const auto* r : it->second) date = std::max(date, r->date);
        inst.date = std::move(date);
      }
  }
  return e;
}

}  // namespace qv::protocol::cahier_vt
