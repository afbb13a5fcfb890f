// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "database/sync/outbox.hpp"
#include "commands/projects/details.hpp"

namespace unit_commands_projects_fixed_texts {
namespace {

TEST(ProjectTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::commands::projects::kDetailsBadDateMessage, "Renseignez une date valide."},
      {qv::commands::projects::kDetailsDateOrderMessage, "La date de fin doit suivre la date de début."},
      {qv::commands::projects::kDetailsInvalidMessage, "Données invalides."},
      {qv::commands::projects::kDetailsTooLongMessage, "Les informations sont trop longues."},
      {qv::database::kSyncDataInvalidMessage, "Données de synchronisation invalides ; saisie conservée."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

TEST(ProjectTexts, LimitsAreTheFixedFigures) {
  EXPECT_EQ(std::uint64_t{qv::database::kOperationTextLimit}, 1'047'552u);
  EXPECT_EQ(std::uint64_t{qv::database::kHeavyOperationTextLimit}, 67'107'840u);
}

}  // namespace

}  // namespace unit_commands_projects_fixed_texts
