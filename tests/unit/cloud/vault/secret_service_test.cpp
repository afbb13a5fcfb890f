// The vault on the real Secret Service (gnome-keyring on a private session bus). ctest runs this suite through
// tests/scripts/with_keyring.sh, which starts the bus and an unlocked keyring and sets QV_KEYRING_STARTED; run
// anywhere else (no keyring), the suite is skipped.

#include <cstdlib>

#include <gtest/gtest.h>

#include "cloud/vault/housekeeping.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/helpers.hpp"
#include "platform/vault/vault.hpp"
#include "support/vault_fixture.hpp"

namespace unit_cloud_vault_secret_service {
namespace {

using namespace qv;
using namespace qv::cloud;
using qv::test::main_name;
using qv::test::record_bytes;

// The native vault, with writes of chosen entries failing.
class FailingNative : public platform::Vault {
 public:
  bool available() override { return native().available(); }
  std::expected<std::optional<std::string>, platform::VaultFailure> read(std::string_view s, std::string_view a) override {
    return native().read(s, a);
  }
  std::expected<void, platform::VaultFailure> write(std::string_view s, std::string_view a, std::string_view v) override {
    if (fail_suffix.size() && std::string_view(a).ends_with(fail_suffix)) return std::unexpected(platform::VaultFailure::Failed);
    return native().write(s, a, v);
  }
  std::expected<void, platform::VaultFailure> erase(std::string_view s, std::string_view a) override {
    return native().erase(s, a);
  }
  std::expected<std::vector<platform::VaultItem>, platform::VaultFailure> list(std::string_view s) override {
    return native().list(s);
  }
  static platform::Vault& native() { return platform::native_vault(); }
  std::string fail_suffix;
};

class RealSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* started = std::getenv("QV_KEYRING_STARTED");
    if (!platform::native_vault().available()) {
      if (started && std::string(started) == "1") FAIL() << "the keyring was started but the Secret Service does not answer";
      GTEST_SKIP() << "no Secret Service on this session (run through tests/scripts/with_keyring.sh)";
    }
    // A service of its own, so that runs never meet each other's entries.
    service = "com.quentrovia.studio.test." + new_id();
    ASSERT_TRUE(store.set_service_name(service));
  }
  void TearDown() override {
    if (service.empty()) return;
    if (auto items = platform::native_vault().list(service)) {
      for (const auto& item : *items) (void)platform::native_vault().erase(service, item.account);
    }
  }

  std::string service;
  ManualClock clock{0};
  FailingNative backend;
  CredentialStore store{backend, clock};
};

TEST_F(RealSecretService, RecordsReadBackAndTheLimitHolds) {
  const std::string main = main_name();
  for (std::size_t length : {std::size_t{1}, std::size_t{2'000}, std::size_t{2'001}, std::size_t{131'072}}) {
    SCOPED_TRACE(length);
    const std::string record = record_bytes(length);
    ASSERT_TRUE(vault_write(store, main, record));
    auto read = vault_read_chunked(store, main);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, record);
  }
  EXPECT_FALSE(vault_write(store, main, record_bytes(131'073)));
  // The previous generations were retired: the main entry and the 66 chunks of the last record remain.
  EXPECT_EQ(platform::native_vault().list(service)->size(), 67u);
}

TEST_F(RealSecretService, AFailedChunkKeepsThePreviousRecord) {
  const std::string main = main_name('b');
  const std::string previous = record_bytes(5'000);
  ASSERT_TRUE(vault_write(store, main, previous));
  backend.fail_suffix = ":2";
  EXPECT_FALSE(vault_write_chunks(store, main, record_bytes(9'000)));
  backend.fail_suffix.clear();
  EXPECT_EQ(**vault_read_chunked(store, main), previous);
  EXPECT_EQ(platform::native_vault().list(service)->size(), 4u);  // main entry and three chunks
}

TEST_F(RealSecretService, HousekeepingDeletesExactlyTheOrphansAged600Seconds) {
  const std::string main = main_name('c');
  ASSERT_TRUE(vault_write(store, main, record_bytes(2'500)));
  const std::string orphan = main_name('d') + ":7c9e6679-7425-40de-944b-e07fc1f90ae7:0";
  ASSERT_TRUE(vault_entry_set(store, orphan, "reste"));
  std::int64_t written = 0;
  const auto listed = platform::native_vault().list(service);
  ASSERT_TRUE(listed);
  for (const auto& item : *listed) written = std::max(written, item.modified);

  clock.set_wall_seconds(written + 599);
  EXPECT_EQ(*vault_clean_orphans(store), 0u);
  clock.set_wall_seconds(written + 600);
  EXPECT_EQ(*vault_clean_orphans(store), 1u);
  EXPECT_FALSE(*vault_entry_get(store, orphan));
  EXPECT_EQ(**vault_read_chunked(store, main), record_bytes(2'500));
}

}  // namespace

}  // namespace unit_cloud_vault_secret_service
