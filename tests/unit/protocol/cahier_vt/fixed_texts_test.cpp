// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/cahier_vt/authorization.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/cahier_vt/rule_codes.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace unit_protocol_cahier_vt_fixed_texts {
namespace {

// Compares sixteen rule codes and five French review messages with literal copies, in one table
// and one loop. The left of each pair comes from the library, through cahier_rule_code or a
// kReview constant, and the right is typed by hand, so a change on the library side shows up as a
// mismatch. The table is not derived from the enum: a new CahierRule value is checked here only
// once it has its own pair.
TEST(CahierTexts, AreTheFixedTexts) {
  using qv::protocol::cahier_vt::CahierRule;
  // Both halves are views that own nothing, so the texts behind them must outlive the loop; the
  // literals on the right do. Accented letters are compared as bytes, so the same message in
  // another encoding or Unicode composition would fail.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {cahier_rule_code(CahierRule::kClosed), "cahier_closed"},
      {cahier_rule_code(CahierRule::kClosedNotDeletable), "cahier_closed_not_deletable"},
      {cahier_rule_code(CahierRule::kCreatorRequired), "cahier_creator_required"},
      {cahier_rule_code(CahierRule::kIdentityImmutable), "cahier_identity_immutable"},
      {cahier_rule_code(CahierRule::kIncomplete), "cahier_incomplete"},
      {cahier_rule_code(CahierRule::kInvalid), "cahier_invalid"},
      {cahier_rule_code(CahierRule::kInvalidCreation), "cahier_invalid_creation"},
      {cahier_rule_code(CahierRule::kInvalidTransition), "cahier_invalid_transition"},
      {cahier_rule_code(CahierRule::kManagerRequired), "cahier_manager_required"},
      {cahier_rule_code(CahierRule::kProjectManagerRequired), "cahier_project_manager_required"},
      {cahier_rule_code(CahierRule::kRestoreOnly), "cahier_restore_only"},
      {cahier_rule_code(CahierRule::kSignatureForged), "cahier_signature_forged"},
      {cahier_rule_code(CahierRule::kSignedByOther), "cahier_signed_by_other"},
      {cahier_rule_code(CahierRule::kTrashExpired), "cahier_trash_expired"},
      {cahier_rule_code(CahierRule::kTrashOnly), "cahier_trash_only"},
      {cahier_rule_code(CahierRule::kTrashed), "cahier_trashed"},
      {qv::protocol::cahier_vt::kReviewChanged, "Opération modifiée : à revalider"},
      {qv::protocol::cahier_vt::kReviewCompeting, "Plusieurs constats signés : décision du responsable nécessaire"},
      {qv::protocol::cahier_vt::kReviewConcurrentDecisions, "Décisions concurrentes du responsable"},
      {qv::protocol::cahier_vt::kReviewDeleted, "Opération supprimée"},
      {qv::protocol::cahier_vt::kReviewLate, "Saisie reçue après clôture"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists every text
  // that differs.
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_fixed_texts
