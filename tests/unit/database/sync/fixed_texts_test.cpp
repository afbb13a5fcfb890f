// The texts and figures that users and peers rely on, written out here as they are fixed: the tests
// that use the named constants would follow any change of them, these do not.

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "database/sync/kinds/received_chunks.hpp"
#include "database/sync/sync_light.hpp"

namespace unit_database_sync_fixed_texts {
namespace {

TEST(SyncTexts, AreTheFixedTexts) {
  const std::pair<std::string_view, std::string_view> texts[] = {
      {qv::database::kInvalidSyncMessage, "Synchronisation invalide."},
      {qv::database::kReceivedChunkMismatchMessage, "Morceau reçu différent du fichier local vérifié."},
  };
  for (const auto& [used, fixed] : texts) EXPECT_EQ(used, fixed);
}

}  // namespace

}  // namespace unit_database_sync_fixed_texts
