// The review of one point of a shared book. A point settles by itself only when one live statement stands, on
// the operation as it is defined now, signed in full and in time; competing statements, a statement made on a
// definition since changed or deleted, one received after the closing, or concurrent decisions are left to the
// manager's decision and say why. A decision counts only for the candidates and the definition it was made on,
// so that a statement arriving later from another workstation reopens the point instead of being overridden.
#include <algorithm>

#include "domain/text.hpp"
#include "protocol/cahier_vt/collaboration_parts.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(point_state, PointState)

namespace {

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

PointState review(const Target& target, std::span<const Received* const> statements,
                  const ReviewContext& ctx, const detail::Definitions& definitions) {
  PointState p;
  p.target = target;
  for (const auto* s : statements) p.candidates.push_back(s->event.id);
  std::sort(p.candidates.begin(), p.candidates.end());
  const bool late = std::any_of(statements.begin(), statements.end(), [](const Received* s) { return s->late; });
  const std::optional<std::string> current = definitions.json(target);
  bool stale = !current.has_value();
  for (const auto* e : statements) {
    if (stale) break;
    const auto& st = *action_as<Statement>(*e);
    const Record& r = st.record;
    bool ok = st.definition == *current && !e->event.actor.empty() && detail::is_rfc3339(e->event.at) &&
              r.signed_by == e->event.actor && !qv::text::blank(r.signed_name);
    if (ok && r.value != "NA") ok = !qv::text::blank(r.name) && !qv::text::blank(r.visa) && !r.date.empty();
    if (!ok) stale = true;
  }
  const ActIdSet candidate_set(p.candidates.begin(), p.candidates.end());
  std::vector<std::optional<ActId>> decisions;
  auto it = ctx.decides.find(target);
  if (it != ctx.decides.end()) {
    for (const Received* r : it->second) {
      const auto* d = action_as<Decide>(*r);
      if (ctx.replaced.contains(r->event.id)) continue;
      if (d->definition != current) continue;
      if (vt_id_set(d->candidates) != candidate_set) continue;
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
  if (late) return settle(std::nullopt, decisions.size() >= 2 ? kReviewConcurrentDecisions : kReviewLate);
  if (stale) {
    if (decisions.size() >= 2) return settle(std::nullopt, kReviewConcurrentDecisions);
    return settle(std::nullopt, current ? kReviewChanged : kReviewDeleted);
  }
  if (decisions.size() >= 2) return settle(std::nullopt, kReviewConcurrentDecisions);
  if (statements.size() == 1) return settle(statements[0]->event.id, std::nullopt);
  return settle(std::nullopt, kReviewCompeting);
}

}  // namespace

namespace detail {

std::vector<PointState> point_states_of_index(const CahierVt& book, std::span<const Received> index) {
  ActIdSet ended;
  for (const auto& r : index) {
    if (r.late) continue;
    if (const auto* s = action_as<Statement>(r)) ended.insert(s->supersedes.begin(), s->supersedes.end());
    else if (const auto* w = action_as<Withdraw>(r)) ended.insert(w->statement);
  }
  std::map<Target, std::vector<const Received*>> groups;
  for (const auto& r : index)
    if (const auto* s = action_as<Statement>(r); s && !ended.contains(r.event.id)) groups[s->target].push_back(&r);
  ReviewContext ctx(index);
  const Definitions definitions(book);
  std::vector<PointState> out;
  out.reserve(groups.size());
  for (const auto& [target, statements] : groups) out.push_back(review(target, statements, ctx, definitions));
  return out;
}

}  // namespace detail

PointState vt_review_flags(const CahierVt& book, const Target& target, std::span<const Received* const> statements,
                           std::span<const Received> index) {
  ReviewContext ctx(index);
  return review(target, statements, ctx, detail::Definitions(book));
}

}  // namespace qv::protocol::cahier_vt
