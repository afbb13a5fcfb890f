#pragma once
// The one decision every change of a VT book passes before it is stored: creation, edits, moves between
// "preparation", "execution", "closed" and "archived", trash and restore, the few changes a closed book
// still takes, and the part of a book an agent may fill in. The answer is nothing (allowed) or the first rule
// broken (`CahierRule`, rule_codes.hpp); the commands turn rules into messages.
//
// Also here: the label of a book, and the resolution of pointages citing lifted reserves.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/rule_codes.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace qv::protocol::cahier_vt {

// The actor's role on the book's project, in increasing order of rights.
enum class ProjectRole : std::uint8_t { kAgent, kVtManager, kOrganisationManager };

// A trashed book may be restored for 30 days.
inline constexpr std::int64_t kTrashRetentionSeconds = 2'592'000;

// `stored` is null for a creation or a new edition. `now` is the current UTC instant; `context` goes to
// the signature check unchanged.
std::optional<CahierRule> authorize_cahier_change(const CahierVt& next, const CahierVt* stored,
                                                  std::string_view actor, ProjectRole role,
                                                  std::chrono::system_clock::time_point now,
                                                  const MissionSignedItems& context);
// The same with an empty mission context.
std::optional<CahierRule> check_cahier_change(const CahierVt& next, const CahierVt* stored,
                                              std::string_view actor, ProjectRole role,
                                              std::chrono::system_clock::time_point now);

// What an agent may change in a book whose state stays: nothing, or `CahierRule::kManagerRequired`.
std::optional<CahierRule> check_agent_scope(const CahierVt& next, const CahierVt& stored, std::string_view actor);

// The comparison forms of the rules, as copies. Equal forms mean equal books for the rule.
// Trash form: `trashedAt` absent, `updatedAt` empty.
CahierVt trash_form(const CahierVt& book);
// Closed-book form for the reserves `lifted` by the change: `state` and `updatedAt` empty; in the VT sheets,
// pointages and cells that cite or are bound to one of those reserves made neutral "C" (row stamps cleared
// when a cell was); every reserve without lift and photos.
CahierVt closed_book_form(const CahierVt& book, const std::set<std::uint32_t>& lifted);
// Agent scope form: `updatedAt` empty, no reserves or signatures, and in every VT sheet what an agent fills
// in cleared (normalised_fiche_copy).
CahierVt agent_scope_form(const CahierVt& book);
Fiche normalised_fiche_copy(const Fiche& sheet);

// The cover page's number, then "-" and the indice when the trimmed indice is not empty ("12-B", "12").
std::string cahier_vt_label(const CahierVt& book);

// In every VT sheet, pointage values and cell texts that cite a reserve of `lifted` become "C"; nothing
// else changes (`liftedReserve` and `lifted` are neither read nor set).
void resolve_lifted_pointages(CahierVt& book, const std::set<std::uint32_t>& lifted);

}  // namespace qv::protocol::cahier_vt
