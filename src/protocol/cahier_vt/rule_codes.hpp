#pragma once
// The rules a change of a VT book can break, each refusal naming one; the commands give each rule its error
// (`cahier_error_message`, commands/cahier_vt/cahier_vt.hpp) by a switch the build holds whole, so that a rule
// added here has no message until one is written there.

#include <cstdint>
#include <string_view>

namespace qv::protocol::cahier_vt {

enum class CahierRule : std::uint8_t {
  kInvalid,                 // the book's content fails its validation
  kProjectManagerRequired,  // a creation or a new edition by an agent
  kInvalidCreation,         // a created book is not a blank book of its creator
  kIdentityImmutable,       // `creator`, `createdAt` or `previousEdition` changed
  kTrashed,                 // a change of a book in the trash
  kCreatorRequired,         // a trash, a restore or a change of `responsible` by another than the creator
  kTrashExpired,            // a restore 30 days or more after the trash
  kRestoreOnly,             // a restore that changes more than the trash mark
  kClosedNotDeletable,      // a trash of a closed or archived book
  kTrashOnly,               // a trash that changes more than the trash mark
  kClosed,                  // a closed or archived book changed otherwise than by its reserves' lifts
  kManagerRequired,         // a change reserved to the VT manager
  kInvalidTransition,       // a move between states the life cycle does not allow
  kIncomplete,              // a closing while the completeness list is not empty
  kSignatureForged,         // an item signed in another account's name
  kSignedByOther,           // an item another account signed, changed
};

// The rule's code, as the refusals of the `cahier_` family name it.
constexpr std::string_view cahier_rule_code(CahierRule rule) {
  switch (rule) {
    case CahierRule::kInvalid: return "cahier_invalid";
    case CahierRule::kProjectManagerRequired: return "cahier_project_manager_required";
    case CahierRule::kInvalidCreation: return "cahier_invalid_creation";
    case CahierRule::kIdentityImmutable: return "cahier_identity_immutable";
    case CahierRule::kTrashed: return "cahier_trashed";
    case CahierRule::kCreatorRequired: return "cahier_creator_required";
    case CahierRule::kTrashExpired: return "cahier_trash_expired";
    case CahierRule::kRestoreOnly: return "cahier_restore_only";
    case CahierRule::kClosedNotDeletable: return "cahier_closed_not_deletable";
    case CahierRule::kTrashOnly: return "cahier_trash_only";
    case CahierRule::kClosed: return "cahier_closed";
    case CahierRule::kManagerRequired: return "cahier_manager_required";
    case CahierRule::kInvalidTransition: return "cahier_invalid_transition";
    case CahierRule::kIncomplete: return "cahier_incomplete";
    case CahierRule::kSignatureForged: return "cahier_signature_forged";
    case CahierRule::kSignedByOther: return "cahier_signed_by_other";
  }
  return {};
}

}  // namespace qv::protocol::cahier_vt
