#pragma once
// The rules of a shared VT book's act log. The stored book is never rewritten by acts: whoever needs the
// book as its collaborators see it folds the log into a copy (`apply_vt_acts`). A new act is accepted or
// refused with one `vt_` code (`validate_vt_act`); the checks run in a fixed order and the first failing
// one decides. Everything here is pure: no storage, no clock, no error (what does not resolve counts for
// nothing), and no input is changed.
//
// The log is a list of `Received` in ascending act-id order, without the acts whose replication was
// refused. The act index is that log followed by one virtual statement per pointage of each start
// snapshot, through which the pointages that existed when the shared work began compete like statements.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/cahier.hpp"

namespace qv::protocol::cahier_vt {

using ActIdSet = std::set<ActId>;  // ascending by the 16 bytes

// ---- Shared rules ----

// At most `max` bytes of UTF-8, not blank, no NUL.
bool check_required_text(std::string_view text, std::size_t max);
ActIdSet vt_id_set(std::span<const ActId> ids);

// ---- Shape and canonical definitions ----

// Whether an act is well formed in itself (identifiers, text limits, readable times, consistent fields);
// it looks at neither the book, nor the log, nor the account.
bool validate_vt_act_shape(const Event& act);

// The canonical definition text of the operation a target names: the fiche's id, identification and
// template, the installation's label (null on a unit fiche) and the operation, as compact JSON. None when
// the target does not resolve in the book (only the first fiche with that id is looked at).
std::optional<std::string> vt_definition_text(const CahierVt& book, const Target& target);
// Its SHA-256 as 64 lower-case hexadecimal digits: compared across workstations, so byte-exact.
std::optional<std::string> vt_definition_json(const CahierVt& book, const Target& target);

// ---- Review of one point ----

inline constexpr std::string_view kReviewCompeting = "Plusieurs constats signés : décision du responsable nécessaire";
inline constexpr std::string_view kReviewChanged = "Opération modifiée : à revalider";
inline constexpr std::string_view kReviewDeleted = "Opération supprimée";
inline constexpr std::string_view kReviewLate = "Saisie reçue après clôture";
inline constexpr std::string_view kReviewConcurrentDecisions = "Décisions concurrentes du responsable";

struct PointState {
  Target target;
  std::vector<ActId> candidates;  // ascending
  std::optional<ActId> retained;
  bool needs_review = false;  // exactly when `reason` is present
  std::optional<std::string> reason;
  bool operator==(const PointState&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("PointState", field("target", &PointState::target),
                  field("candidates", &PointState::candidates), field("retained", &PointState::retained),
                  field("needsReview", &PointState::needs_review), field("reason", &PointState::reason));
  }
};
QV_CAHIER_VT_RECORD_IO(point_state, PointState);

// The state of one point from its live statements (never empty, index order) and the whole index.
PointState vt_review_flags(const CahierVt& book, const Target& target, std::span<const Received* const> statements,
                           std::span<const Received> index);

// ---- Index, point states, reserves and the fold ----

// The log followed by the virtual statements of its start snapshots; expanding an index adds nothing.
std::vector<Received> index_vt_acts(std::span<const Received> log);
// One state per point with live statements, ordered by target. Takes the log or its index.
std::vector<PointState> vt_point_states(const CahierVt& book, std::span<const Received> log);
// Reserve ids changed by the log, ascending, each once.
std::set<std::string> vt_changed_reserve_ids(std::span<const Received> log);
// The union of the `parents` of every change of that reserve.
ActIdSet vt_reserve_change_parents(std::span<const Received> log, std::string_view reserve_id);
// The book's reserves with the log's changes applied, sorted by number (stable).
std::vector<Reserve> effective_vt_reserves(const CahierVt& book, std::span<const Received> log);
// Every pointage value and cell that, trimmed, reads R or r and the number of a lifted reserve becomes "C".
void mark_lifted_reserve_pointages(CahierVt& book, const std::set<std::uint32_t>& lifted);
// The effective book: a copy of the stored book with the log folded into it.
CahierVt apply_vt_acts(const CahierVt& book, std::span<const Received> log);

// ---- Validation ----

// The 30 refusal codes, in the order of their table.
inline constexpr std::array<std::string_view, 30> kVtActCodes = {
    "vt_invalid_act",         "vt_immutable_act",        "vt_wrong_cahier",
    "vt_closed",              "vt_manager_required",     "vt_already_started",
    "vt_snapshot_changed",    "vt_migration_only",       "vt_missing_reserve",
    "vt_missing_dependency",  "vt_not_statement",        "vt_cannot_replace_other_signer",
    "vt_cannot_withdraw_other_signer", "vt_retained_requires_manager", "vt_missing_point",
    "vt_candidates_changed",  "vt_definition_changed",   "vt_wrong_decision",
    "vt_revalidation_required", "vt_missing_sheet",      "vt_missing_installation",
    "vt_wrong_assignment",    "vt_not_assignee",         "vt_assignment_changed",
    "vt_transmission_incomplete", "vt_wrong_reserve",    "vt_reserve_limit",
    "vt_decision_reason_required", "vt_reserve_referenced", "vt_invalid_lift_signature"};

// Nothing when the act is accepted, else one code of kVtActCodes. `manager`: the account's role on the
// project is not "agent".
std::optional<std::string_view> validate_vt_act(const CahierVt& book, std::span<const Received> log,
                                                const Event& act, std::string_view account, bool manager);

// The current heads of one reserve's changes, in index order.
std::vector<const Received*> vt_events_matching(std::span<const Received> index, std::string_view reserve_id);
// The `assign` acts not late and not replaced by an `assign` act not late, in index order.
std::vector<const Received*> vt_current_assignments(std::span<const Received> index);
ActIdSet vt_replaced_assignment_ids(std::span<const Received> index);
// The snapshot equals the book apart from `updatedAt`.
bool vt_snapshot_matches(const CahierVt& snapshot, const CahierVt& book);
// The statements of `account` on the work share, whatever became of them.
ActIdSet vt_actor_lot_statement_ids(std::span<const Received> index, std::string_view account, const Lot& lot);
ActIdSet vt_lot_statement_ids(std::span<const Received> index, const Lot& lot);

// ---- Summaries ----

// One French line per situation that still needs attention; empty when nothing does.
std::vector<std::string> vt_summary_lines(const CahierVt& book, std::span<const Received> log);
// The edit keeps every pointage, cell and column signature of the stored book.
bool vt_pointages_unchanged(const CahierVt& stored, const CahierVt& edited);

}  // namespace qv::protocol::cahier_vt
