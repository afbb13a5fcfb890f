// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "commands/local_users/local_users.hpp"
#include "commands/local_users/password.hpp"

namespace unit_commands_local_users_fixed_texts {
namespace {

TEST(LocalUserTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::commands::local_users::kAccountLockedMessage, "Compte temporairement bloqué. Réessayez après cinq minutes."},
      {qv::commands::local_users::kInitialAccountExistsMessage, "Le compte initial existe déjà."},
      {qv::commands::local_users::kNewUserInvalidMessage, "Vérifiez les nom, prénom, identifiant et coordonnées."},
      {qv::commands::local_users::kRegistrationInvalidMessage, "Renseignez votre nom, prénom et un identifiant de 3 à 64 caractères (lettres, chiffres, . _ -)."},
      {qv::commands::local_users::kSignInRefusedMessage, "Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer."},
      {qv::commands::local_users::kUsernameTakenMessage, "Cet identifiant est déjà utilisé."},
      {qv::commands::local_users::kWrongCurrentPasswordMessage, "Mot de passe actuel incorrect. Après cinq échecs, attendez cinq minutes."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

TEST(LocalUserTexts, LimitsAreTheFixedFigures) {
  EXPECT_EQ(std::uint64_t{qv::commands::local_users::kMemoryKib}, 19'456u);
  EXPECT_EQ(std::uint64_t{qv::commands::local_users::kIterations}, 2u);
  EXPECT_EQ(std::uint64_t{qv::commands::local_users::kParallelism}, 1u);
  EXPECT_EQ(std::uint64_t{qv::commands::local_users::kOutputBytes}, 32u);
}

}  // namespace

}  // namespace unit_commands_local_users_fixed_texts
