#include "protocol/cahier_vt/change.hpp"

#include <set>
#include <utility>

#include "domain/json/uuid.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::protocol::cahier_vt {
namespace {

using Refused = std::unexpected<ChangeRefusal>;

Refused refused(ChangeRefusalKind kind, std::string detail = {}) {
  return Refused(ChangeRefusal{kind, std::move(detail), {}, {}});
}

const Reserve* reserve_with_id(const std::vector<Reserve>& list, std::string_view id) {
  for (const Reserve& r : list)
    if (r.id == id) return &r;
  return nullptr;
}

// The reserve acts of a save on a shared book: one `reserve_change` per reserve the editor left otherwise than
// the acts it had seen made it, each judged by the act rules against the stored book and the whole log.
std::expected<std::vector<Received>, ChangeRefusal> reserve_change_acts(const ChangeInputs& in, const CahierVt& edited,
                                                                        const std::string& at) {
  std::vector<Received> seen;
  if (in.seen) {
    const std::set<std::string_view> wanted(in.seen->begin(), in.seen->end());
    for (const Received& act : in.log)
      if (wanted.contains(act.event.id.to_string())) seen.push_back(act);
  } else {
    seen.assign(in.log.begin(), in.log.end());
  }
  const std::vector<Reserve> baseline = effective_vt_reserves(in.stored, seen);
  // The editor's reserves, then those it removed.
  std::vector<const Reserve*> candidates;
  for (const Reserve& r : edited.reserves) candidates.push_back(&r);
  for (const Reserve& r : baseline)
    if (!reserve_with_id(edited.reserves, r.id)) candidates.push_back(&r);

  const bool manager = in.role != ProjectRole::kAgent;
  std::vector<Received> out;
  for (const Reserve* candidate : candidates) {
    const bool present = reserve_with_id(edited.reserves, candidate->id) != nullptr;
    const Reserve* before = reserve_with_id(baseline, candidate->id);
    if (present && before && *before == *candidate) continue;
    auto cahier_id = qv::json::Uuid::parse(in.book_id);
    if (!cahier_id) return refused(ChangeRefusalKind::kInvalidBookId);
    Received act;
    act.event.id = in.new_act_id();
    act.event.cahier_id = *cahier_id;
    act.event.actor = std::string(in.actor);
    act.event.actor_name = std::string(in.actor_name);
    act.event.at = at;
    ReserveChange change;
    change.reserve = *candidate;
    for (const Received* head : vt_events_matching(seen, candidate->id)) change.parents.push_back(head->event.id);
    change.deleted = !present;
    act.event.action.value = std::move(change);
    // A closed or archived book takes late acts only.
    act.late = is_closed_state(in.stored.state);
    if (auto code = validate_vt_act(in.stored, in.log, act.event, in.actor, manager))
      return refused(ChangeRefusalKind::kReserveAct, std::string(*code));
    out.push_back(std::move(act));
  }
  return out;
}

// The book the change hands in: a save's as the editor left it; for a trash or a restore the stored book with
// its trash mark set at this instant or taken off, and the reserves its log makes effective.
CahierVt proposed_book(const ChangeInputs& in, const std::string& at) {
  switch (in.kind) {
    case ChangeKind::kSave:
      return in.proposed ? *in.proposed : in.stored;
    case ChangeKind::kTrash:
    case ChangeKind::kRestore: {
      CahierVt book = in.stored;
      if (!in.log.empty()) book.reserves = effective_vt_reserves(book, in.log);
      if (in.kind == ChangeKind::kTrash) book.trashed_at = at;
      else book.trashed_at.reset();
      return book;
    }
  }
  return in.stored;
}

}  // namespace

ChangeRefusal rule_refusal(CahierRule rule, const CahierVt& judged) {
  ChangeRefusal out{ChangeRefusalKind::kRule, {}, rule, {}};
  if (rule == CahierRule::kInvalid) out.fault = validate_cahier_vt(judged);
  return out;
}

std::expected<ChangeDecision, ChangeRefusal> decide_change(const ChangeInputs& in) {
  const std::string at = time::format_rfc3339(in.now);
  ChangeDecision out;
  CahierVt& book = out.book;
  book = proposed_book(in, at);
  book.updated_at = at;
  {
    // A sheet new to the book is its author's.
    std::set<std::string_view> known;
    for (const Fiche& f : in.stored.fiches) known.insert(f.id);
    for (Fiche& f : book.fiches)
      if (f.created_by.empty() && !known.contains(f.id)) f.created_by = std::string(in.actor);
  }

  // The book the change rules compare against: the stored one, or on the closing of a shared book the stored
  // one as its log leaves it.
  const CahierVt* before = &in.stored;
  std::optional<CahierVt> effective_stored;
  if (!in.log.empty()) {
    auto acts = reserve_change_acts(in, book, at);
    if (!acts) return Refused(std::move(acts.error()));
    out.acts = std::move(*acts);
    // The reserves change through the acts only.
    book.reserves = in.stored.reserves;
    if (!vt_pointages_unchanged(in.stored, book)) return refused(ChangeRefusalKind::kSharedPointages);
    effective_stored = apply_vt_acts(in.stored, in.log);
    if (in.role == ProjectRole::kAgent) {
      // An agent's part of the book is judged as its colleagues see it.
      const CahierVt effective_next = apply_vt_acts(book, in.log);
      if (auto code = check_cahier_change(effective_next, &*effective_stored, in.actor, in.role, in.now))
        return Refused(rule_refusal(*code, effective_next));
    }
    const auto from = book_state(in.stored.state);
    const auto to = book_state(book.state);
    if (to == BookState::kClosed && from != BookState::kClosed) {
      if (in.pending_acts || !vt_summary_lines(book, in.log).empty())
        return refused(ChangeRefusalKind::kSharedClosing);
      // The log is folded into the book as an open one takes it, and what is stored is closed from there on.
      CahierVt folding = book;
      folding.state = std::string(book_state_word(BookState::kExecution));
      out.stored_override = apply_vt_acts(folding, in.log);
      out.stored_override->state = std::string(book_state_word(BookState::kClosed));
      before = &*effective_stored;
    }
  }

  if (in.missions)
    if (auto sentence = in.missions(in.stored, book)) return refused(ChangeRefusalKind::kMissions, std::move(*sentence));
  const CahierVt& next = out.stored_override ? *out.stored_override : book;
  if (auto code = authorize_cahier_change(next, before, in.actor, in.role, in.now, in.signed_items))
    return Refused(rule_refusal(*code, next));

  CahierVt unchanged_form = book;
  unchanged_form.updated_at = in.stored.updated_at;
  out.replicate = unchanged_form != in.stored;
  return out;
}

}  // namespace qv::protocol::cahier_vt
