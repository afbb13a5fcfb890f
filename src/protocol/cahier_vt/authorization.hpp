#pragma once
// The one decision every change of a VT book passes before it is stored: creation, edits, moves between
// "preparation", "execution", "closed" and "archived", trash and restore, the few changes a closed book
// still takes, and the part of a book an agent may fill in. The answer is nothing (allowed) or one
// `cahier_` code naming the first rule broken; the commands turn codes into messages.
//
// Also here: the label of a book, and the resolution of pointages citing lifted reserves.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace qv::protocol::cahier_vt {

// The actor's role on the book's project, in increasing order of rights.
enum class ProjectRole : std::uint8_t { kAgent, kVtManager, kOrganisationManager };

inline constexpr std::string_view kCahierInvalid = "cahier_invalid";
inline constexpr std::string_view kCahierProjectManagerRequired = "cahier_project_manager_required";
inline constexpr std::string_view kCahierInvalidCreation = "cahier_invalid_creation";
inline constexpr std::string_view kCahierIdentityImmutable = "cahier_identity_immutable";
inline constexpr std::string_view kCahierTrashed = "cahier_trashed";
inline constexpr std::string_view kCahierCreatorRequired = "cahier_creator_required";
inline constexpr std::string_view kCahierTrashExpired = "cahier_trash_expired";
inline constexpr std::string_view kCahierRestoreOnly = "cahier_restore_only";
inline constexpr std::string_view kCahierClosedNotDeletable = "cahier_closed_not_deletable";
inline constexpr std::string_view kCahierTrashOnly = "cahier_trash_only";
inline constexpr std::string_view kCahierClosed = "cahier_closed";
inline constexpr std::string_view kCahierManagerRequired = "cahier_manager_required";
inline constexpr std::string_view kCahierInvalidTransition = "cahier_invalid_transition";
inline constexpr std::string_view kCahierIncomplete = "cahier_incomplete";

// A trashed book may be restored for 30 days.
inline constexpr std::int64_t kTrashRetentionSeconds = 2'592'000;

// `stored` is null for a creation or a new edition. `now` is the current UTC instant; `context` goes to
// the signature check unchanged.
std::optional<std::string_view> authorize_cahier_change(const CahierVt& next, const CahierVt* stored,
                                                        std::string_view actor, ProjectRole role,
                                                        std::chrono::system_clock::time_point now,
                                                        const MissionSignedItems& context);
// The same with an empty mission context.
std::optional<std::string_view> check_cahier_change(const CahierVt& next, const CahierVt* stored,
                                                    std::string_view actor, ProjectRole role,
                                                    std::chrono::system_clock::time_point now);

// What an agent may change in a book whose state stays: nothing, or `cahier_manager_required`.
std::optional<std::string_view> check_agent_scope(const CahierVt& next, const CahierVt& stored, std::string_view actor);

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
