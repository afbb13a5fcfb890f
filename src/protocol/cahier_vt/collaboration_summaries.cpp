// The summaries of a shared book: one French line for each situation that still needs someone (a point to
// review, a reserve changed concurrently, a statement no current lot receives, concurrent assignments, a lot
// not transmitted), read from the same index and point states as the fold, so that the book never closes
// while a line stands and the summary never says other than the book. Also the test a shared book's save
// passes: its pointages change through the acts alone.
#include <algorithm>
#include <utility>

#include "protocol/cahier_vt/collaboration_parts.hpp"

namespace qv::protocol::cahier_vt {

std::vector<std::string> vt_summary_lines(const CahierVt& book, std::span<const Received> log) {
  std::vector<std::string> lines;
  const std::vector<Received> index = index_vt_acts(log);
  for (const auto& p : detail::point_states_of_index(book, index))
    if (p.needs_review) lines.push_back(p.target.fiche + " / " + p.target.operation + " : " + *p.reason);
  for (const auto& id : vt_changed_reserve_ids(log))
    if (vt_events_matching(log, id).size() >= 2) lines.push_back("Réserve " + id + " : modifications concurrentes à vérifier");
  const auto current = vt_current_assignments(log);
  std::set<std::pair<std::string, std::string>> uncovered;
  for (const auto& r : log) {
    const auto* s = action_as<Statement>(r);
    if (!s) continue;
    const bool covered = std::any_of(current.begin(), current.end(), [&](const Received* a) {
      const Lot& lot = action_as<Assign>(*a)->lot;
      return lot.assignee == r.event.actor && lot.fiche == s->target.fiche &&
             detail::lot_installation_matches(lot, s->target.installation);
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
      return other.fiche == lot.fiche && other.assignee == lot.assignee &&
             (!other.installation || !lot.installation || *other.installation == *lot.installation);
    });
    if (overlap) {
      lines.push_back(lot.fiche + " : attributions concurrentes à vérifier");
      continue;
    }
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
    const Fiche* s = detail::first_fiche(stored, e.id);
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
        if (!i.cells.empty()) return false;
        continue;
      }
      if (i.cells != t->cells || i.name != t->name || i.date != t->date || i.visa != t->visa ||
          i.signed_by != t->signed_by || i.signed_at != t->signed_at)
        return false;
    }
  }
  return true;
}

}  // namespace qv::protocol::cahier_vt
