// The acceptance of a new act. An act is accepted or refused with one `vt_` code, the checks running in a
// fixed order and the first failing one deciding, so that every workstation and the platform, judging the same
// act on the same log, give the same answer. An act already in the log is accepted again as it is (a resend)
// and refused if changed; a closed or trashed book takes only reserve changes, statements and decisions that
// retain none. Only a manager starts, decides, assigns or takes over, and a signer alone replaces or withdraws
// a statement of theirs.
#include <algorithm>

#include "domain/time.hpp"
#include "protocol/cahier_vt/collaboration_parts.hpp"

namespace qv::protocol::cahier_vt {

// Two or more results mean concurrent changes to the reserve: the summary then prints a line for
// it and `reserve_change` asks for a manager and a reason.
std::vector<const Received*> vt_events_matching(std::span<const Received> index, std::string_view reserve_id) {
  return detail::heads_of(detail::changes_of(index, reserve_id));
}

// Late assignments are skipped, so a late one replaces nothing and the assignment it names stays
// current.
ActIdSet vt_replaced_assignment_ids(std::span<const Received> index) {
  ActIdSet out;
  for (const auto& r : index)
    if (const auto* a = action_as<Assign>(r); a && !r.late) out.insert(a->replaces.begin(), a->replaces.end());
  return out;
}

// Two assignments that replace the same one both stay current: with A1, then A2 and A3 each
// replacing A1, the result is A2 and A3. The pointers lead into `index`, whose storage must
// outlive them.
std::vector<const Received*> vt_current_assignments(std::span<const Received> index) {
  const ActIdSet replaced = vt_replaced_assignment_ids(index);
  std::vector<const Received*> out;
  for (const auto& r : index)
    if (action_as<Assign>(r) && !r.late && !replaced.contains(r.event.id)) out.push_back(&r);
  return out;
}

// The update time is levelled first, so a book saved again without other change still matches its
// snapshot.
bool vt_snapshot_matches(const CahierVt& snapshot, const CahierVt& book) {
  CahierVt copy = snapshot;
  copy.updated_at = book.updated_at;
  return copy == book;
}

// Only the signer and the target are tested, so late, superseded and withdrawn statements count
// too, and a transmission has to name them. A lot without an installation takes in the statements
// of its whole sheet.
ActIdSet vt_actor_lot_statement_ids(std::span<const Received> index, std::string_view account, const Lot& lot) {
  ActIdSet out;
  for (const auto& r : index) {
    const auto* s = action_as<Statement>(r);
    if (s && r.event.actor == account && s->target.fiche == lot.fiche &&
        detail::lot_installation_matches(lot, s->target.installation))
      out.insert(r.event.id);
  }
  return out;
}

ActIdSet vt_lot_statement_ids(std::span<const Received> index, const Lot& lot) {
  return vt_actor_lot_statement_ids(index, lot.assignee, lot);
}

namespace {

using Code = std::optional<std::string_view>;
// An empty code means accepted; a value is the refusal, always a view of a string literal, so it
// may be kept after the call.
constexpr Code kAccepted = std::nullopt;

constexpr std::size_t kMaxReserves = 600;

// Strict, unlike `lot_installation_matches`: an absent installation equals only another absent
// one, so a lot for a whole sheet cannot replace a lot for one installation.
bool same_installation(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// The rules by kind of act, run once `validate_vt_act` has checked the shape, the actor, resends
// and the closed state. It holds references and a span, so it must not outlive that call, and
// `lookup` must be built from the same `index`.
struct Rules {
  const CahierVt& book;
  std::span<const Received> index;
  const detail::IdLookup& lookup;
  std::string_view account;
  bool manager;

  Code start(const Start& s) const {
    if (!manager) return "vt_manager_required";
    // Any act at all in the log bars a start, not just an earlier start.
    if (!index.empty()) return "vt_already_started";
    if (!vt_snapshot_matches(*s.snapshot, book)) return "vt_snapshot_changed";
    return kAccepted;
  }

  Code statement(const Statement& s) const {
    // A statement with this mark is refused as a new act, but one already in the log passes as a
    // resend before this rule is reached.
    if (s.inherited_column_signature) return "vt_migration_only";
    if (s.reserve_id) {
      const auto reserves = effective_vt_reserves(book, index);
      // A reserve already lifted is refused with the same code as one that does not exist.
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
      // The whole target must be equal: signers cannot supersede even their own statement if it is
      // about another point.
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
    // The statement a point retains cannot be withdrawn by its own signer, and being a manager
    // makes no difference here.
    for (const auto& p : detail::point_states_of_index(book, index))
      if (p.target == s->target && p.retained == w.statement) return "vt_retained_requires_manager";
    return kAccepted;
  }

  Code decide(const Decide& d) const {
    if (!manager) return "vt_manager_required";
    const auto points = detail::point_states_of_index(book, index);
    auto point = std::find_if(points.begin(), points.end(), [&](const PointState& p) { return p.target == d.target; });
    if (point == points.end()) return "vt_missing_point";
    // Compared as sets, so order and repeats do not matter. If the manager decided on s1 and s2
    // and s3 has since joined the candidates, the act is refused and the decision must be taken
    // again on all three.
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
      if (e->late) return "vt_revalidation_required";
      const auto* s = action_as<Statement>(*e);
      if (!s) return "vt_not_statement";
      // The retained statement must have been signed on the definition in force now; one signed
      // before the operation changed needs a new signature.
      if (!current || *current != s->definition) return "vt_revalidation_required";
    }
    return kAccepted;
  }

  Code assign(const Assign& a) const {
    if (!manager) return "vt_manager_required";
    const Fiche* fiche = detail::first_fiche(book, a.lot.fiche);
    if (!fiche) return "vt_missing_sheet";
    // A lot without an installation is for the whole sheet, so there is nothing to look up.
    if (a.lot.installation &&
        std::none_of(fiche->installations.begin(), fiche->installations.end(),
                     [&](const Installation& i) { return i.id == *a.lot.installation; }))
      return "vt_missing_installation";
    for (const auto& id : a.replaces) {
      const Received* e = lookup.find(id);
      if (!e) return "vt_missing_dependency";
      const auto* earlier = action_as<Assign>(*e);
      // The assignee is not compared, which is what lets a replacement hand the lot to someone
      // else.
      if (!earlier || earlier->lot.fiche != a.lot.fiche || !same_installation(earlier->lot.installation, a.lot.installation))
        return "vt_wrong_assignment";
    }
    return kAccepted;
  }

  // False also for an id that is unknown, late or not an assignment.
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
    // Tested before the sets are compared, so that a statement not yet received answers as a
    // missing dependency and not as an incomplete transmission.
    for (const auto& id : t.statements)
      if (!lookup.find(id)) return "vt_missing_dependency";
    // The sets must be equal: a statement too many refuses the act as surely as one left out.
    if (vt_id_set(t.statements) != vt_actor_lot_statement_ids(index, account, a->lot))
      return "vt_transmission_incomplete";
    return kAccepted;
  }

  Code take_over(const TakeOver& t) const {
    if (!manager) return "vt_manager_required";
    if (!is_current(t.assignment)) return "vt_assignment_changed";
    // The lookup cannot fail here, because `is_current` has just found this id among the
    // assignments of the same index. Keep that test first, or an unknown id would dereference
    // null.
    const auto* a = action_as<Assign>(*lookup.find(t.assignment));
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
    // Only a change that would add a reserve meets the limit: at 600 a new id is refused, while
    // edits and deletions of those present go on.
    if (!c.deleted && !detail::first_reserve(effective, id) && effective.size() >= kMaxReserves)
      return "vt_reserve_limit";
    if (heads.size() >= 2) {
      if (!manager) return "vt_manager_required";
      // A reason over 2,000 characters never comes this far: the act's shape refuses it.
      if (!check_required_text(c.reason, 2000)) return "vt_decision_reason_required";
    }
    // The state the change is judged against: the first head in the log, else the reserve stored
    // in the book, else none for a new reserve.
    std::optional<Reserve> current;
    if (!heads.empty()) current = action_as<ReserveChange>(*heads[0])->reserve;
    else if (const Reserve* stored = detail::first_reserve(book.reserves, id)) current = *stored;
    if (c.deleted) {
      if (!manager) return "vt_manager_required";
      // One statement naming the reserve is enough to keep it, even if late or withdrawn.
      for (const auto& r : index)
        if (const auto* s = action_as<Statement>(r); s && s->reserve_id == id) return "vt_reserve_referenced";
    }
    if (closed) {
      // A closed book takes a change only to set or alter the lift of a known reserve. Copying the
      // lift and number from `current` leaves every other field to be compared, so an edited text
      // is refused.
      if (!current || c.deleted || !c.reserve.lift) return "vt_closed";
      Reserve same = c.reserve;
      same.lift = current->lift;
      same.number = current->number;
      if (!(same == *current)) return "vt_closed";
    } else {
      // Taking a lift away reopens the reserve, which only a manager may do.
      if (current && current->lift && !c.reserve.lift && !manager) return "vt_manager_required";
      if (!c.reserve.lift) return kAccepted;
    }
    const Lift& lift = *c.reserve.lift;
    // A lift already present keeps its signature. If B edits a reserve that A lifted and leaves
    // the lift as it is, the act passes although `signed_by` is not B; only a new or altered lift
    // must be signed by the account sending it.
    for (const auto* h : heads)
      if (action_as<ReserveChange>(*h)->reserve.lift == lift) return kAccepted;
    if (current && current->lift == lift) return kAccepted;
    // The act's shape already holds the name to 300 characters and the visa to 40, and a calendar date has 10:
    // here they must also be there.
    const bool signed_ok = lift.signed_by == account && check_required_text(lift.signed_name, 300) &&
                           check_required_text(lift.visa, 40) && check_required_text(lift.date, 10) &&
                           time::is_calendar_date(lift.date) && detail::is_rfc3339(lift.signed_at);
    return signed_ok ? kAccepted : Code("vt_invalid_lift_signature");
  }
};

}  // namespace

std::optional<std::string_view> validate_vt_act(const CahierVt& book, std::span<const Received> log,
                                                const Event& act, std::string_view account, bool manager) {
  if (!validate_vt_act_shape(act) || act.actor != account) return "vt_invalid_act";
  const std::vector<Received> index = index_vt_acts(log);
  const detail::IdLookup lookup(index);
  // Comes before the closed test, so an act accepted earlier can be resent after the book has
  // closed.
  if (const Received* same = lookup.find(act.id)) {
    if (same->event == act) return kAccepted;
    return "vt_immutable_act";
  }
  for (const auto& r : index)
    if (r.event.cahier_id != act.cahier_id) return "vt_wrong_cahier";
  const bool closed = detail::book_closed(book) || book.trashed_at.has_value();
  const auto& v = act.action.value;
  if (closed) {
    const auto* d = std::get_if<Decide>(&v);
    const bool goes_on = std::holds_alternative<ReserveChange>(v) || std::holds_alternative<Statement>(v) ||
                         (d && !d->retained);
    if (!goes_on) return "vt_closed";
  }
  const Rules rules{book, index, lookup, account, manager};
  // The last branch takes whatever is left, so a kind added to the variant needs its own branch
  // above it.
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

}  // namespace qv::protocol::cahier_vt
