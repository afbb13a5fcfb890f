// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "startup/setup.hpp"

namespace unit_startup_fixed_texts {
namespace {

TEST(StartupTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::startup::kDisabledJournalMessage, "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données restent accessibles ; aucun journal n’a été remplacé."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_startup_fixed_texts
