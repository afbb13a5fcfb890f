// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "guards/guards.hpp"
#include "guards/project_access.hpp"

namespace unit_guards_fixed_texts {
namespace {

// Changing a wording takes two edits, the constant and its literal here. Tests that compare a
// refusal with kCentralLockedMessage itself pass whatever that constant says, while this one fails
// until both sides agree.
TEST(GuardTexts, AreTheFixedTexts) {
  // Each row holds the constant first and its literal second. string_view equality compares length
  // and bytes, so a straight apostrophe in place of ’, or kSessionLockedMessage without its final
  // full stop, is a mismatch. The array takes its size from the rows: a new constant is checked
  // once it has a row here, and not before.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::guards::kCentralLockedMessage, "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées."},
      {qv::guards::kCreationNotAllowedMessage, "Votre compte n’est pas autorisé à créer des chantiers. Demandez à l’administrateur de l’autoriser (Accès aux chantiers → Création des chantiers). Si cette autorisation vient d’être accordée, cliquez sur Synchronisation dans l’application, puis réessayez. Vos données et modifications en attente sont conservées."},
      {qv::guards::kCreationRightsStaleMessage, "Vos droits de création de chantiers doivent être synchronisés. Cliquez sur Synchronisation dans l’application, puis réessayez. Vos données et modifications en attente sont conservées."},
      {qv::guards::kProjectAccessRefusedMessage, "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont conservées."},
      {qv::guards::kReaderMessage, "Le compte lecteur est en consultation seule."},
      {qv::guards::kSessionLockedMessage, "Session verrouillée. Connectez-vous pour continuer."},
      {qv::guards::kVaultMessage, "Coffre natif indisponible ou accès refusé. Fermez puis relancez Quentrovia ; si le message revient, envoyez le journal de l’application. Aucune donnée effacée."},
      {qv::guards::kVtManagerOnlyMessage, "Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, remplissez vos fiches et gérez les réserves."},
      {qv::guards::kWritesPausedMessage, "Mise à jour en préparation. Les écritures sont temporairement suspendues."},
      {qv::guards::kRightMissingMessage, "Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé."},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every text that differs. No
  // row name is streamed: the two printed strings tell which row failed.
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_guards_fixed_texts
