// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "cloud/documentary_client.hpp"
#include "domain/app_error.hpp"

namespace unit_database_sealed_fixed_texts {
namespace {

TEST(SealedTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::cloud::kDocumentaryStorageMessage, "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions."},
      {qv::kEncryptedStorageMessage, "Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_database_sealed_fixed_texts
