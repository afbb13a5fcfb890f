// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace unit_protocol_cahier_vt_fixed_texts {
namespace {

TEST(CahierTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::protocol::cahier_vt::kCahierClosed, "cahier_closed"},
      {qv::protocol::cahier_vt::kCahierClosedNotDeletable, "cahier_closed_not_deletable"},
      {qv::protocol::cahier_vt::kCahierCreatorRequired, "cahier_creator_required"},
      {qv::protocol::cahier_vt::kCahierIdentityImmutable, "cahier_identity_immutable"},
      {qv::protocol::cahier_vt::kCahierIncomplete, "cahier_incomplete"},
      {qv::protocol::cahier_vt::kCahierInvalid, "cahier_invalid"},
      {qv::protocol::cahier_vt::kCahierInvalidCreation, "cahier_invalid_creation"},
      {qv::protocol::cahier_vt::kCahierInvalidTransition, "cahier_invalid_transition"},
      {qv::protocol::cahier_vt::kCahierManagerRequired, "cahier_manager_required"},
      {qv::protocol::cahier_vt::kCahierProjectManagerRequired, "cahier_project_manager_required"},
      {qv::protocol::cahier_vt::kCahierRestoreOnly, "cahier_restore_only"},
      {qv::protocol::cahier_vt::kCahierSignatureForged, "cahier_signature_forged"},
      {qv::protocol::cahier_vt::kCahierSignedByOther, "cahier_signed_by_other"},
      {qv::protocol::cahier_vt::kCahierTrashExpired, "cahier_trash_expired"},
      {qv::protocol::cahier_vt::kCahierTrashOnly, "cahier_trash_only"},
      {qv::protocol::cahier_vt::kCahierTrashed, "cahier_trashed"},
      {qv::protocol::cahier_vt::kReviewChanged, "Opération modifiée : à revalider"},
      {qv::protocol::cahier_vt::kReviewCompeting, "Plusieurs constats signés : décision du responsable nécessaire"},
      {qv::protocol::cahier_vt::kReviewConcurrentDecisions, "Décisions concurrentes du responsable"},
      {qv::protocol::cahier_vt::kReviewDeleted, "Opération supprimée"},
      {qv::protocol::cahier_vt::kReviewLate, "Saisie reçue après clôture"},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_fixed_texts
