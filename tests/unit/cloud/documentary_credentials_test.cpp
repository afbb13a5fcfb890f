// The documentary tokens in the vault, with an in-memory vault standing in for the Secret Service.

#include <string>

#include <gtest/gtest.h>

#include "cloud/documentary_credentials.hpp"
#include "support/memory_vault.hpp"

namespace unit_cloud_documentary_credentials {
namespace {

using namespace qv::cloud;

using qv::test::MemoryVault;

// Stores, reads back and deletes tokens per user and scope, then checks the refusal of malformed
// ones and the sentence for each vault failure. The helper flattens a result to "ok" or its error
// text, so one comparison covers success and the exact wording.
std::string message(const auto& r) { return r ? "ok" : r.error().message(); }

// Well formed means exactly 64 lowercase hexadecimal characters; the refused cases below each
// break one part of that.
const std::string kToken(64, 'a');

TEST(DocumentaryCredentials, StoredPerUserAndRightUnderTheService) {
  MemoryVault vault;
  ASSERT_EQ(message(store_documentary_credential(vault, "u1", "read", kToken)), "ok");
  ASSERT_EQ(message(store_documentary_credential(vault, "u2", "read", std::string(64, '7'))), "ok");
  // Looks past the API at the raw entry, pinning the key layout of service, bar, user, colon,
  // scope. Changing it would leave tokens already stored out of reach.
  EXPECT_EQ(vault.entries.at("com.quentrovia.studio.references|u1:read").bytes, kToken);
  EXPECT_EQ(*read_documentary_credential(vault, "u1", "read"), kToken);
  EXPECT_EQ(*read_documentary_credential(vault, "u2", "read"), std::string(64, '7'));
  // The star unwraps the result; the empty optional inside means no token, which is not an error.
  EXPECT_EQ(*read_documentary_credential(vault, "u1", "publish"), std::nullopt);

  ASSERT_EQ(message(store_documentary_credential(vault, "u1", "read", std::nullopt)), "ok");
  EXPECT_EQ(*read_documentary_credential(vault, "u1", "read"), std::nullopt);
  // Deleting what is not there is no error.
  EXPECT_EQ(message(store_documentary_credential(vault, "u1", "read", std::nullopt)), "ok");
}

TEST(DocumentaryCredentials, MalformedTokensAreRefusedAndKeepThePreviousOne) {
  MemoryVault vault;
  ASSERT_TRUE(store_documentary_credential(vault, "u1", "read", kToken));
  const std::string cases[] = {std::string(63, 'a'), std::string(65, 'a'), "A" + std::string(63, 'a'),
                               std::string(64, 'g'), " " + std::string(63, 'a'), ""};
  for (const auto& value : cases)
    EXPECT_EQ(message(store_documentary_credential(vault, "u1", "read", value)), kTokenFormatMessage) << value;
  EXPECT_EQ(*read_documentary_credential(vault, "u1", "read"), kToken);
}

TEST(DocumentaryCredentials, VaultFailuresHaveTheirOwnSentences) {
  MemoryVault vault;
  vault.up = false;
  EXPECT_EQ(message(read_documentary_credential(vault, "u1", "read")), kVaultUnavailableMessage);
  EXPECT_EQ(message(store_documentary_credential(vault, "u1", "read", kToken)), kVaultUnavailableMessage);
  vault.up = true;
  // A reachable vault whose operations fail gives a different sentence for reading, writing and
  // deleting, whereas an unreachable one gives the same for reading and writing.
  vault.broken = true;
  EXPECT_EQ(message(read_documentary_credential(vault, "u1", "read")), kVaultLockedMessage);
  EXPECT_EQ(message(store_documentary_credential(vault, "u1", "read", kToken)), kVaultWriteMessage);
  EXPECT_EQ(message(store_documentary_credential(vault, "u1", "read", std::nullopt)), kVaultDeleteMessage);
}

}  // namespace

}  // namespace unit_cloud_documentary_credentials
