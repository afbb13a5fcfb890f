// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "database/schema/database.hpp"
#include "database/schema/upkeep.hpp"

namespace unit_database_schema_fixed_texts {
namespace {

TEST(SchemaTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::database::kForeignKeyMessage, "Migration documentaire incohérente : restauration requise."},
      {qv::database::kNewerVersionMessage, "Cette base nécessite une version plus récente de Quentrovia Studio."},
      {qv::database::kPdfBackupMessage, "Sauvegarde des PDF impossible : migration annulée."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

TEST(SchemaTexts, LimitsAreTheFixedFigures) {
  EXPECT_EQ(std::uint64_t{qv::database::kVacuumFreeBytesAbove}, 67'108'863u);
}

}  // namespace

}  // namespace unit_database_schema_fixed_texts
