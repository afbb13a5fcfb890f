// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "database/cipher/profile_database.hpp"

namespace unit_database_cipher_fixed_texts {
namespace {

TEST(CipherTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::database::kProtectedMemoryMessage, "Windows ne peut pas réserver la mémoire protégée du stockage chiffré. Fermez des applications puis relancez Quentrovia."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_database_cipher_fixed_texts
