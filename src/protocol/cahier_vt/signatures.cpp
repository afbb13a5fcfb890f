/*
 * Checks that a changed book respects the signatures of the stored one, for the account `actor`.
 * The reserve numbers whose lift appears or disappears are worked out first, because they excuse
 * some changes to items signed by others. The lifts are then checked, followed by the pointages
 * and rows of the sheets present in both versions; the first refusal ends the check. Items signed
 * by other accounts can be accepted through `MissionSignedItems`, which the attest functions must
 * fill beforehand.
 */
#include "protocol/cahier_vt/signatures.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "protocol/cahier_vt/counts.hpp"
#include "protocol/cahier_vt/lookup.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace qv::protocol::cahier_vt {

namespace {

// A row changed when anything but its label did.
bool rows_equal_but_label(const Installation& a, const Installation& b) {
  // Members are named one by one to leave the label out, so a renamed row needs no new signature.
  // A member added to `Installation` must be added here too, or its changes would go unnoticed.
  return a.id == b.id && a.cells == b.cells && a.name == b.name && a.date == b.date && a.visa == b.visa &&
         a.signed_by == b.signed_by && a.signed_name == b.signed_name && a.signed_at == b.signed_at &&
         a.lifted == b.lifted;
}

template <class T>
const T* first_with_id(const std::vector<T>& list, std::string_view id) {
  // Takes the first match, as `FirstById` does, so that `check_rows` gives the same answer
  // whichever it uses.
  for (const T& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

bool cites_a_lifted(std::string_view text, const std::set<std::uint32_t>& lifted) {
  auto n = reserve_reference_number(text);
  return n && lifted.contains(*n);
}

// The reopening of a reserve turns back what its lift did: another account's "C" that the lift marked goes
// back to R<n>, without the mark, under the lifter's stamp as it stands.
bool reopen_follow_up(const Record& n, const Record& s, const std::set<std::uint32_t>& unlifted) {
  // The stored pointage must be a "C" marked with a reserve that this change reopens, and the new
  // one must have lost the mark.
  if (s.value != "C" || !s.lifted_reserve || !unlifted.contains(*s.lifted_reserve) || n.lifted_reserve) return false;
  Record back = s;
  // With a stored "C" marked 12, the one accepted result is "R12" without the mark; name, date,
  // visa, measure and stamp must all be unchanged.
  back.value = "R" + std::to_string(*s.lifted_reserve);
  back.lifted_reserve.reset();
  return n == back;
}

struct Lifts {
  std::set<std::uint32_t> lifted;    // lifted by the change
  std::set<std::uint32_t> unlifted;  // whose lift the change removes
};

// A null `n` is a pointage removed by the change, a null `s` one that it adds; the caller passes
// at least one.
std::optional<CahierRule> check_pointage(const Fiche& sheet, const std::string& key, const Record* n,
                                         const Record* s, std::string_view actor, const MissionSignedItems& context,
                                         const Lifts& lifts) {
  const std::set<std::uint32_t>& lifted = lifts.lifted;
  if (n && s && *n == *s) return std::nullopt;
  // Must precede the forgery test: the reopened pointage keeps the lifter's stamp, not the
  // actor's, and would be refused there.
  if (n && s && !s->signed_by.empty() && s->signed_by != actor && reopen_follow_up(*n, *s, lifts.unlifted))
    return std::nullopt;
  // A new or changed pointage carries the actor's stamp or matches an attested one; a removal has
  // no new stamp to judge.
  if (n && n->signed_by != actor && !is_attested_pointage(context, sheet.id, key, *n)) return CahierRule::kSignatureForged;
  if (s && !s->signed_by.empty() && s->signed_by != actor) {
    // Another account's pointage changes only as the lift of the reserve it cites requires.
    const bool lift_follow_up = cites_a_lifted(s->value, lifted) && n && n->value == "C" && n->lifted_reserve &&
                                lifted.contains(*n->lifted_reserve) && n->measure == s->measure;
    // Example: "R12" signed by another account may become "C" marked 12, with the same measure,
    // when this change lifts reserve 12. Removing that pointage is refused, since `n` is null.
    if (!lift_follow_up) return CahierRule::kSignedByOther;
  }
  return std::nullopt;
}

// The keys of both maps in ascending byte order, as their union gives them, walked without building it.
std::optional<CahierRule> check_pointages(const Fiche& next, const Fiche& stored, std::string_view actor,
                                          const MissionSignedItems& context, const Lifts& lifts) {
  // Relies on both maps being sorted by key. With next {a, c} and stored {a, b}, the walk compares
  // a with a, sees b as removed, then c as added.
  auto n = next.records.begin(), s = stored.records.begin();
  while (n != next.records.end() || s != stored.records.end()) {
    std::optional<CahierRule> code;
    // The end tests come before the key comparison, so that an iterator at its end is never
    // dereferenced.
    if (s == stored.records.end() || (n != next.records.end() && n->first < s->first)) {
      code = check_pointage(next, n->first, &n->second, nullptr, actor, context, lifts);
      ++n;
    } else if (n == next.records.end() || s->first < n->first) {
      code = check_pointage(next, s->first, nullptr, &s->second, actor, context, lifts);
      ++s;
    } else {
      code = check_pointage(next, n->first, &n->second, &s->second, actor, context, lifts);
      ++n;
      ++s;
    }
    if (code) return code;
  }
  return std::nullopt;
}

std::optional<CahierRule> check_rows(const Fiche& next, const Fiche& stored, std::string_view actor,
                                     const MissionSignedItems& context, const std::set<std::uint32_t>& lifted) {
  // A few rows are searched in place; more get an index. Both give the first row of an id: the bound is speed only.
  std::optional<FirstById<Installation>> index;
  // The index keeps pointers and views into `stored.installations`, which must stay unchanged
  // while it is in use.
  if (stored.installations.size() > 16) index.emplace(stored.installations);
  for (const Installation& row : next.installations) {
    const Installation* old = index ? index->find(row.id) : first_with_id(stored.installations, row.id);
    if (!old) {
      // A new row without cells points nothing, so its stamp is not judged.
      if (!row.cells.empty() && row.signed_by != actor && !is_attested_row(context, next.id, row))
        return CahierRule::kSignatureForged;
      continue;
    }
    if (rows_equal_but_label(row, *old)) continue;
    if (row.signed_by != actor && !is_attested_row(context, next.id, row)) return CahierRule::kSignatureForged;
    // An unsigned row, or the actor's own, may change freely from here on; the cells of another
    // account's row are compared one by one.
    if (old->signed_by.empty() || old->signed_by == actor) continue;
    for (const std::string& key : union_of_cell_keys(row.cells, old->cells)) {
      auto n_it = row.cells.find(key);
      auto s_it = old->cells.find(key);
      const std::string* n = n_it == row.cells.end() ? nullptr : &n_it->second;
      const std::string* s = s_it == old->cells.end() ? nullptr : &s_it->second;
      if (!s) return CahierRule::kSignedByOther;  // a cell added to another account's row
      // An equal cell passes; a removed one has a null `n`, fails the follow-up test below and is
      // refused.
      if (n && *n == *s) continue;
      auto binding = row.lifted.find(key);
      // Example: cell "R7" becomes "C", `row.lifted` holds 7 under the same key, and this change
      // lifts reserve 7.
      const bool lift_follow_up =
          cites_a_lifted(*s, lifted) && n && *n == "C" && binding != row.lifted.end() && lifted.contains(binding->second);
      if (!lift_follow_up) return CahierRule::kSignedByOther;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string normalise_reserve_citation(std::string_view text) {
  // "R12" and "R15" both become "R", so an attestation still matches when the cited reserve bears
  // another number; "C" or "NC" stays as it is.
  return reserve_reference_number(text) ? std::string("R") : std::string(text);
}

std::string pointage_attestation_form(const Record& record) {
  Record copy = record;
  // Only the citation in `value` is normalised; every other member, the stamp included, must match
  // exactly.
  copy.value = normalise_reserve_citation(record.value);
  std::string out;
  vt_record_to_canonical_json(out, copy);
  return out;
}

std::string row_attestation_form(const Installation& row) {
  Installation copy = row;
  // Cleared for the same reason that `rows_equal_but_label` skips it: a renamed row stays
  // attested.
  copy.label.clear();
  for (auto& [key, text] : copy.cells) text = normalise_reserve_citation(text);
  return installation_row_to_json(copy);
}

void attest_pointage(MissionSignedItems& context, std::string_view sheet_id, std::string_view operation_id,
                     const Record& record) {
  // Recording and lookup must build the text with the same function, or no pointage would match.
  context.pointages.emplace(std::string(sheet_id), std::string(operation_id), pointage_attestation_form(record));
}

void attest_installation_row(MissionSignedItems& context, std::string_view sheet_id, const Installation& row) {
  context.rows.emplace(std::string(sheet_id), row_attestation_form(row));
}

bool is_attested_pointage(const MissionSignedItems& context, std::string_view sheet_id, std::string_view operation_id,
                          const Record& record) {
  // Spares writing the record out as JSON when nothing was attested.
  if (context.pointages.empty()) return false;
  return context.pointages.contains(
      {std::string(sheet_id), std::string(operation_id), pointage_attestation_form(record)});
}

bool is_attested_row(const MissionSignedItems& context, std::string_view sheet_id, const Installation& row) {
  if (context.rows.empty()) return false;
  return context.rows.contains({std::string(sheet_id), row_attestation_form(row)});
}

std::optional<CahierRule> check_cahier_signatures(const CahierVt& next, const CahierVt& stored,
                                                  std::string_view actor, const MissionSignedItems& context) {
  const std::set<std::uint32_t> now_lifted = lifted_reserve_numbers(next.reserves);
  const std::set<std::uint32_t> was_lifted = lifted_reserve_numbers(stored.reserves);
  Lifts lifts;
  // std::set_difference needs sorted input, which std::set gives. With stored {3, 12} and next {3,
  // 20}, `lifted` becomes {20} and `unlifted` {12}.
  std::set_difference(now_lifted.begin(), now_lifted.end(), was_lifted.begin(), was_lifted.end(),
                      std::inserter(lifts.lifted, lifts.lifted.end()));
  std::set_difference(was_lifted.begin(), was_lifted.end(), now_lifted.begin(), now_lifted.end(),
                      std::inserter(lifts.unlifted, lifts.unlifted.end()));
  const std::set<std::uint32_t>& lifted = lifts.lifted;

  const FirstById<Reserve> stored_reserves(stored.reserves);
  for (const Reserve& r : next.reserves) {
    const Reserve* old = stored_reserves.find(r.id);
    if (!old || !old->lift) {
      // A first lift must bear the actor's own stamp; attestations are not consulted for lifts.
      if (r.lift && r.lift->signed_by != actor) return CahierRule::kSignatureForged;
      continue;
    }
    // A removed lift is not judged here; its number serves through `unlifted` when the pointages
    // are checked.
    if (!r.lift || *r.lift == *old->lift) continue;
    // Tested before the new stamp, so a change to another account's lift is reported as such even
    // when the new stamp is wrong too.
    if (old->lift->signed_by != actor) return CahierRule::kSignedByOther;
    if (r.lift->signed_by != actor) return CahierRule::kSignatureForged;
  }

  const FirstById<Fiche> stored_sheets(stored.fiches);
  for (const Fiche& sheet : next.fiches) {
    const Fiche* old = stored_sheets.find(sheet.id);
    if (!old) continue;
    // Pointages go before rows, which decides the rule reported when both break one.
    if (auto code = check_pointages(sheet, *old, actor, context, lifts)) return code;
    if (auto code = check_rows(sheet, *old, actor, context, lifted)) return code;
  }
  return std::nullopt;
}

}  // namespace qv::protocol::cahier_vt
