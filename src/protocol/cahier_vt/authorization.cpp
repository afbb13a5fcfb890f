/*
 * Decides whether an actor may store a new revision of a VT book over the stored one, and answers
 * with the first broken rule. authorize_cahier_change validates, settles creation, identity and
 * trash, then hands over to one rule function according to the stored and new states. Those
 * functions compare the two books through equalities that skip what the actor may change, and most
 * also check signatures. The order of the tests matters, since it fixes which code is reported and
 * what later tests may take for granted. Nothing here changes a book except
 * resolve_lifted_pointages, which edits its argument in place.
 */
#include "protocol/cahier_vt/authorization.hpp"

#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/completeness.hpp"
#include "protocol/cahier_vt/counts.hpp"
#include "protocol/cahier_vt/lookup.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::protocol::cahier_vt {

namespace {

// The first rule a change breaks, if any.
using Broken = std::optional<CahierRule>;
using Numbers = std::set<std::uint32_t>;

// Text without a reserve number matches nothing, and an empty `lifted` matches no text at all.
bool cites_one_of(std::string_view text, const Numbers& lifted) {
  auto n = reserve_reference_number(text);
  return n && lifted.contains(*n);
}

// ---- Comparison forms, compared in place ----------------------------------------------------------
// The rules compare books through forms that clear some fields. Building whole copies of two books for
// each comparison is what dominates a save, so the comparisons below skip the cleared fields instead; the
// copy-building forms further down define the same equalities and serve as their reference.

// Every field of the book but those a form handles itself.
bool same_book_fields(const CahierVt& a, const CahierVt& b) {
  // State, trash date, update date, fiches, reserves and signatures are left to the callers; none
  // of them compares the update date. A field added to CahierVt must be added here or in the
  // callers, or a change to it passes unnoticed.
  return a.kind == b.kind && a.template_ == b.template_ && a.creator == b.creator && a.creator_name == b.creator_name &&
         a.responsible == b.responsible && a.created_at == b.created_at && a.previous_edition == b.previous_edition &&
         a.header == b.header && a.references == b.references && a.aide_memoire == b.aide_memoire &&
         a.generics == b.generics;
}

// Serves both ways, into the trash and out of it: apart from the trash date and the update date,
// nothing may change in the same save.
bool equal_except_trash(const CahierVt& a, const CahierVt& b) {
  return same_book_fields(a, b) && a.state == b.state && a.fiches == b.fiches && a.reserves == b.reserves &&
         a.signatures == b.signatures;
}

// Every field of a sheet but what an agent fills in.
bool same_sheet_frame(const Fiche& a, const Fiche& b) {
  return a.id == b.id && a.kind == b.kind && a.template_ == b.template_ && a.template_title == b.template_title &&
         a.identification == b.identification && a.generic_id == b.generic_id && a.sections == b.sections &&
         a.material_kind == b.material_kind && a.planned_date == b.planned_date && a.created_by == b.created_by &&
         a.centre == b.centre && a.approval == b.approval;
}

// Rows are compared by position, so swapping two installations counts as a change even when their
// ids and labels are all still there.
bool scope_equal(const Fiche& a, const Fiche& b) {
  if (!same_sheet_frame(a, b) || a.installations.size() != b.installations.size()) return false;
  for (std::size_t i = 0; i < a.installations.size(); ++i)
    if (a.installations[i].id != b.installations[i].id || a.installations[i].label != b.installations[i].label)
      return false;
  return true;
}

// Walks both lists side by side, stepping over the sheets `actor` created. Stored [X, own, Y] and
// next [X, Y, own2] pair X with X and Y with Y, so they are equal; [Y, X] is not, because the
// order of other people's sheets counts. Reserves and signatures are not compared here;
// same_state_rule looks at them separately.
bool agent_scope_equal(const CahierVt& a, const CahierVt& b, std::string_view actor) {
  if (!same_book_fields(a, b) || a.state != b.state || a.trashed_at != b.trashed_at) return false;
  auto next_foreign = [&](const std::vector<Fiche>& list, std::size_t i) {
    while (i < list.size() && list[i].created_by == actor) ++i;
    return i;
  };
  std::size_t i = next_foreign(a.fiches, 0), j = next_foreign(b.fiches, 0);
  // Once either list runs out the answer is settled below (false unless both did): a loop going on would
  // only read past an end and answer the same.
  while (i < a.fiches.size() && j < b.fiches.size()) {
    if (!scope_equal(a.fiches[i], b.fiches[j])) return false;
    i = next_foreign(a.fiches, i + 1);
    j = next_foreign(b.fiches, j + 1);
  }
  return i == a.fiches.size() && j == b.fiches.size();
}

// Starts from an empty Record, so every field but the value and the measure falls back to its
// default, signature included.
Record neutral_record(const Record& r) {
  Record n;
  n.value = "C";
  n.measure = r.measure;
  return n;
}

// A record is tied to a reserve either by its text or by its `lifted_reserve`, which still holds
// the link once the text has become "C".
bool record_touched(const Record& r, const Numbers& lifted) {
  return cites_one_of(r.value, lifted) || (r.lifted_reserve && lifted.contains(*r.lifted_reserve));
}

void neutralise_row(Installation& row, const Numbers& lifted) {
  bool replaced = false;
  for (auto& [key, text] : row.cells) {
    auto bound = row.lifted.find(key);
    if (cites_one_of(text, lifted) || (bound != row.lifted.end() && lifted.contains(bound->second))) {
      text = "C";
      replaced = true;
    }
  }
  // Must come after the loop, which needs these bindings to recognise cells that no longer cite
  // the reserve in their text.
  std::erase_if(row.lifted, [&](const auto& entry) { return lifted.contains(entry.second); });
  // The row carries one signature for all its cells, so replacing a single cell clears it; a row
  // with no replaced cell keeps its signature in the comparison.
  if (replaced) {
    row.name.clear();
    row.date.clear();
    row.visa.clear();
    row.signed_by.clear();
    row.signed_name.clear();
    row.signed_at.clear();
  }
}

// Equality of two sheets of a closed book, where a pointage tied to a reserve in `lifted` may have
// turned into "C". Everything else on the sheet must be unchanged.
bool closed_sheet_equal(const Fiche& a, const Fiche& b, const Numbers& lifted) {
  if (!same_sheet_frame(a, b) || a.material != b.material || a.observations != b.observations ||
      a.controls_company != b.controls_company || a.controls_moe != b.controls_moe || a.done_date != b.done_date ||
      a.records.size() != b.records.size() || a.installations.size() != b.installations.size())
    return false;
  // The sizes were found equal above, so `ib` cannot run past its end; comparing the keys then
  // catches an entry replaced by another.
  for (auto ia = a.records.begin(), ib = b.records.begin(); ia != a.records.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    const bool ta = record_touched(ia->second, lifted), tb = record_touched(ib->second, lifted);
    // A pointage made bare against a touched stored one fails its signature check first.
    if (!ta && !tb) {
      // With 4 in `lifted`, a stored record citing reserve 4 and a new "C" bound to 4 both reduce
      // to a bare "C", and the measure alone still has to match. If one side is untouched, it must
      // itself equal that bare record.
      if (ia->second != ib->second) return false;
    } else if ((ta ? neutral_record(ia->second) : ia->second) != (tb ? neutral_record(ib->second) : ib->second)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.installations.size(); ++i) {
    const Installation &ra = a.installations[i], &rb = b.installations[i];
    // Identical rows, the usual case, are settled without making the two copies.
    if (ra == rb) continue;
    Installation ca = ra, cb = rb;
    neutralise_row(ca, lifted);
    neutralise_row(cb, lifted);
    if (ca != cb) return false;
  }
  return true;
}

bool closed_book_equal(const CahierVt& a, const CahierVt& b, const Numbers& lifted) {
  if (!same_book_fields(a, b) || a.trashed_at != b.trashed_at || a.signatures != b.signatures ||
      a.reserves.size() != b.reserves.size() || a.fiches.size() != b.fiches.size())
    return false;
  for (std::size_t i = 0; i < a.reserves.size(); ++i) {
    const Reserve &ra = a.reserves[i], &rb = b.reserves[i];
    // Lift and photos are left out, as they may change on a closed book; closed_book_rule itself
    // guards the lifts already stored. Reserves cannot be added, removed or reordered.
    if (ra.id != rb.id || ra.number != rb.number || ra.identification != rb.identification ||
        ra.observations != rb.observations || ra.blocking != rb.blocking)
      return false;
  }
  for (std::size_t i = 0; i < a.fiches.size(); ++i) {
    if (lifted.empty() ? a.fiches[i] != b.fiches[i] : !closed_sheet_equal(a.fiches[i], b.fiches[i], lifted))
      return false;
  }
  return true;
}

// ---- Time ----------------------------------------------------------------------------------------

// An RFC 3339 date-time as nanoseconds since 1970, its fraction of seconds kept (beyond nine digits cut).
std::optional<__int128> rfc3339_nanoseconds(std::string_view s) {
  auto seconds = qv::time::parse_rfc3339_seconds(s);
  if (!seconds) return std::nullopt;
  // Nanoseconds in 64 bits reach only about 292 years either side of 1970, less than the years RFC
  // 3339 can write.
  __int128 ns = static_cast<__int128>(*seconds) * 1'000'000'000;
  // Index 19 follows the seconds of "YYYY-MM-DDTHH:MM:SS", so a point there opens the fraction.
  if (s.size() > 19 && s[19] == '.') {
    std::int64_t fraction = 0;
    int digits = 0;
    for (std::size_t i = 20; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (digits < 9) {
        fraction = fraction * 10 + (s[i] - '0');
        ++digits;
      }
    // Scales a short fraction to nanoseconds: ".25" reads as 25 with two digits, then seven zeros
    // make it 250,000,000.
    for (; digits < 9; ++digits) fraction *= 10;
    ns += fraction;
  }
  return ns;
}

// An agent is refused on any book and a VT manager on a book someone else created; other roles
// pass.
bool creator_role_refused(ProjectRole role, std::string_view actor, const CahierVt& stored) {
  return role == ProjectRole::kAgent || (role == ProjectRole::kVtManager && actor != stored.creator);
}

// Requires `stored.trashed_at` to be set, since it is dereferenced without a test; the caller
// checks it first.
Broken restore_rule(const CahierVt& next, const CahierVt& stored, std::string_view actor, ProjectRole role,
                    std::chrono::system_clock::time_point now) {
  if (creator_role_refused(role, actor, stored)) return CahierRule::kCreatorRequired;
  auto trashed = rfc3339_nanoseconds(*stored.trashed_at);
  if (!trashed) return CahierRule::kInvalid;
  const __int128 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Whole seconds, truncated toward zero; a trash date in the future passes.
  const __int128 elapsed = (now_ns - *trashed) / 1'000'000'000;
  // The limit itself is already too late, while half a second before it truncates to one second
  // less and still passes.
  if (elapsed >= kTrashRetentionSeconds) return CahierRule::kTrashExpired;
  if (!equal_except_trash(next, stored)) return CahierRule::kRestoreOnly;
  return std::nullopt;
}

Broken trash_rule(const CahierVt& next, const CahierVt& stored, std::string_view actor, ProjectRole role) {
  if (creator_role_refused(role, actor, stored)) return CahierRule::kCreatorRequired;
  if (!is_open_state(stored.state)) return CahierRule::kClosedNotDeletable;
  if (!equal_except_trash(next, stored)) return CahierRule::kTrashOnly;
  return std::nullopt;
}

Broken closed_book_rule(const CahierVt& next, const CahierVt& stored, std::string_view actor, ProjectRole role,
                        const MissionSignedItems& context) {
  if (!is_closed_state(next.state)) return CahierRule::kClosed;
  // An agent may still save a closed book, for instance to lift a reserve, but may not change its
  // state.
  if (next.state != stored.state && role == ProjectRole::kAgent) return CahierRule::kManagerRequired;
  const FirstById<Reserve> next_reserves(next.reserves);
  for (const Reserve& r : stored.reserves) {
    if (!r.lift) continue;
    // A lift once stored is final: removing its reserve, clearing it or altering it is refused.
    const Reserve* now = next_reserves.find(r.id);
    if (!now || now->lift != r.lift) return CahierRule::kClosed;
  }
  Numbers lifted = lifted_reserve_numbers(next.reserves);
  // Keeps the numbers lifted by this very save. If stored has {2} and next has {2, 5}, only 5
  // remains, so pointages tied to 5 may become "C" while those tied to 2 must stay as stored.
  for (std::uint32_t n : lifted_reserve_numbers(stored.reserves)) lifted.erase(n);
  if (!closed_book_equal(next, stored, lifted)) return CahierRule::kClosed;
  return check_cahier_signatures(next, stored, actor, context);
}

Broken same_state_rule(const CahierVt& next, const CahierVt& stored, std::string_view actor, ProjectRole role,
                       const MissionSignedItems& context) {
  if (auto code = check_cahier_signatures(next, stored, actor, context)) return code;
  // Outside the signature check, other roles are free to edit while the state stays the same; all
  // that follows restricts agents.
  if (role != ProjectRole::kAgent) return std::nullopt;
  const FirstById<Fiche> stored_sheets(stored.fiches);
  // A new sheet must name the agent as its creator. Tested before the scope check, which would
  // refuse it too but under another code.
  for (const Fiche& f : next.fiches)
    if (!stored_sheets.find(f.id) && f.created_by != actor) return CahierRule::kSignatureForged;
  if (auto code = check_agent_scope(next, stored, actor)) return code;
  const FirstById<Reserve> next_reserves(next.reserves);
  for (const Reserve& r : stored.reserves) {
    const Reserve* now = next_reserves.find(r.id);
    // An agent may add a reserve or lift an open one, but not remove or renumber one, nor touch a
    // lift already stored.
    if (!now || now->number != r.number || (r.lift && now->lift != r.lift)) return CahierRule::kManagerRequired;
  }
  return std::nullopt;
}

// A state that could not be read, on either side, allows no move. Preparation and execution go
// back and forth, and closing is reached from execution alone.
bool allowed_move(std::optional<BookState> from, std::optional<BookState> to) {
  if (!from || !to) return false;
  switch (*from) {
    case BookState::kPreparation:
      return *to == BookState::kExecution;
    case BookState::kExecution:
      return *to == BookState::kPreparation || *to == BookState::kClosed;
    case BookState::kClosed:
    case BookState::kArchived:
      return false;
  }
  return false;
}

Broken state_move_rule(const CahierVt& next, const CahierVt& stored, std::string_view actor, ProjectRole role,
                       const MissionSignedItems& context) {
  if (role == ProjectRole::kAgent) return CahierRule::kManagerRequired;
  const auto from = book_state(stored.state);
  const auto to = book_state(next.state);
  if (!allowed_move(from, to)) return CahierRule::kInvalidTransition;
  // Completeness is judged on the new revision, so the last entries may arrive in the same save
  // that closes the book.
  if (from == BookState::kExecution && to == BookState::kClosed && !cahier_completeness_issues(next).empty())
    return CahierRule::kIncomplete;
  return check_cahier_signatures(next, stored, actor, context);
}

}  // namespace

std::optional<CahierRule> authorize_cahier_change(const CahierVt& next, const CahierVt* stored,
                                                  std::string_view actor, ProjectRole role,
                                                  std::chrono::system_clock::time_point now,
                                                  const MissionSignedItems& context) {
  if (!is_valid_cahier_vt(next)) return CahierRule::kInvalid;
  if (!stored) {
    if (role == ProjectRole::kAgent) return CahierRule::kProjectManagerRequired;
    // A new book starts in preparation, outside the trash, without reserves, and under the name of
    // the actor who stores it.
    if (book_state(next.state) != BookState::kPreparation || next.trashed_at || next.creator != actor || !next.reserves.empty())
      return CahierRule::kInvalidCreation;
    return std::nullopt;
  }
  if (next.creator != stored->creator || next.created_at != stored->created_at ||
      next.previous_edition != stored->previous_edition)
    return CahierRule::kIdentityImmutable;
  if (stored->trashed_at) {
    // A book that stays in the trash accepts nothing but an identical copy, so storing the same
    // revision again does no harm.
    if (next.trashed_at) return next == *stored ? Broken{} : Broken{CahierRule::kTrashed};
    return restore_rule(next, *stored, actor, role, now);
  }
  if (next.trashed_at) return trash_rule(next, *stored, actor, role);
  // Placed ahead of the state rules because same_state_rule and state_move_rule do not look at
  // `responsible` for managers.
  if (next.responsible != stored->responsible && creator_role_refused(role, actor, *stored))
    return CahierRule::kCreatorRequired;
  if (is_closed_state(stored->state)) return closed_book_rule(next, *stored, actor, role, context);
  if (next.state == stored->state) return same_state_rule(next, *stored, actor, role, context);
  return state_move_rule(next, *stored, actor, role, context);
}

std::optional<CahierRule> check_cahier_change(const CahierVt& next, const CahierVt* stored,
                                              std::string_view actor, ProjectRole role,
                                              std::chrono::system_clock::time_point now) {
  // Same decision with no signed items from elsewhere supplied to the signature checks.
  return authorize_cahier_change(next, stored, actor, role, now, MissionSignedItems{});
}

std::optional<CahierRule> check_agent_scope(const CahierVt& next, const CahierVt& stored,
                                            std::string_view actor) {
  // This first test steps over the agent's own sheets; the loop below then covers those that
  // already hold content.
  if (!agent_scope_equal(next, stored, actor)) return CahierRule::kManagerRequired;
  std::optional<FirstById<Fiche>> next_sheets;
  for (const Fiche& own : stored.fiches) {
    if (own.created_by != actor) continue;
    // Content is read from the stored sheet, so emptying it in the same save does not free it. A
    // sheet without records or cells may be removed or reshaped by its creator; a cell entry
    // counts even if its text is empty.
    bool content = !own.records.empty();
    for (auto it = own.installations.begin(); !content && it != own.installations.end(); ++it)
      content = !it->cells.empty();
    if (!content) continue;
    // The index is built at the first sheet that needs it, and not at all when the agent has none
    // with content.
    if (!next_sheets) next_sheets.emplace(next.fiches);
    const Fiche* now = next_sheets->find(own.id);
    if (!now || !scope_equal(*now, own)) return CahierRule::kManagerRequired;
  }
  return std::nullopt;
}

// ---- The forms as copies -------------------------------------------------------------------------

CahierVt trash_form(const CahierVt& book) {
  CahierVt copy = book;
  copy.trashed_at.reset();
  copy.updated_at.clear();
  return copy;
}

// Keeps the trash date and the signatures, so a change to either still shows as a difference.
CahierVt closed_book_form(const CahierVt& book, const Numbers& lifted) {
  CahierVt copy = book;
  copy.state.clear();
  copy.updated_at.clear();
  for (Fiche& f : copy.fiches) {
    for (auto& [key, r] : f.records)
      if (record_touched(r, lifted)) r = neutral_record(r);
    for (Installation& row : f.installations) neutralise_row(row, lifted);
  }
  for (Reserve& r : copy.reserves) {
    r.lift.reset();
    r.photos.clear();
  }
  return copy;
}

// Rows keep their id and label, the two fields that scope_equal compares.
Fiche normalised_fiche_copy(const Fiche& sheet) {
  Fiche copy = sheet;
  copy.records.clear();
  copy.material.clear();
  copy.observations.clear();
  copy.done_date.clear();
  copy.controls_company = false;
  copy.controls_moe = false;
  for (Installation& row : copy.installations) {
    row.cells.clear();
    row.lifted.clear();
    row.name.clear();
    row.date.clear();
    row.visa.clear();
    row.signed_by.clear();
    row.signed_name.clear();
    row.signed_at.clear();
  }
  return copy;
}

CahierVt agent_scope_form(const CahierVt& book) {
  CahierVt copy = book;
  copy.updated_at.clear();
  copy.reserves.clear();
  copy.signatures.clear();
  for (Fiche& f : copy.fiches) f = normalised_fiche_copy(f);
  return copy;
}

// Number "12" with indice " B " gives "12-B"; a blank indice gives "12" without the dash.
std::string cahier_vt_label(const CahierVt& book) {
  std::string label(qv::text::trim_white_space(book.header.number));
  std::string_view indice = qv::text::trim_white_space(book.header.indice);
  if (!indice.empty()) {
    label += '-';
    label += indice;
  }
  return label;
}

// Rewrites the text alone: measures, signature fields and bindings to reserves stay as they are.
// An entry tied to a reserve by its binding but not by its text is left untouched.
void resolve_lifted_pointages(CahierVt& book, const Numbers& lifted) {
  for (Fiche& f : book.fiches) {
    for (auto& [key, r] : f.records)
      if (cites_one_of(r.value, lifted)) r.value = "C";
    for (Installation& row : f.installations)
      for (auto& [key, text] : row.cells)
        if (cites_one_of(text, lifted)) text = "C";
  }
}

}  // namespace qv::protocol::cahier_vt
