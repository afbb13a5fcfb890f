// The native vault record: chunked storage with its Descriptor, the inline form it still reads, the failures
// that must leave the previous record readable, the Vault record rules, and what reaches the log.

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "cloud/cloud_state.hpp"
#include "cloud/errors.hpp"
#include "cloud/vault/housekeeping.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/encoding.hpp"
#include "domain/log.hpp"
#include "support/vault_fixture.hpp"

namespace unit_cloud_vault_vault {
namespace {

using namespace qv;
using namespace qv::cloud;
using qv::test::main_name;
using qv::test::record_bytes;
using nlohmann::json;

const std::string kMain = main_name();

// The generation the main entry names.
std::string generation_of(const std::string& descriptor) { return json::parse(descriptor).at("generation"); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

json vault_json() {
  return {{"tokens", {{"access_token", "jeton-acces-secret"}, {"refresh_token", "jeton-renouvellement"}, {"id_token", nullptr}, {"expires_in", 3600}}},
          {"principal", {{"displayName", "Léa Petit"}, {"photo", "data:image/png;base64,AAAA"}}},
          {"subject", "sujet-1"},
          {"device", "poste-1"},
          {"device_proof", "preuve"},
          {"organization", "org-1"},
          {"permit", {{"payload", "charge"}, {"signature", "signature"}}},
          {"observed", 17},
          {"access_expires", 1'780'000'000},
          {"refresh_uncertain", false}};
}

class VaultRecord : public qv::test::VaultFixture {};

TEST_F(VaultRecord, RecordsOfEachSizeReadBackWithTheirChunkCount) {
  struct Case {
    std::size_t length;
    std::size_t chunks;
  };
  for (Case c : {Case{1, 1}, Case{2'000, 1}, Case{2'001, 2}, Case{131'072, 66}}) {
    SCOPED_TRACE(c.length);
    vault.entries.clear();
    const std::string record = record_bytes(c.length);
    ASSERT_TRUE(vault_write(store, kMain, record));
    EXPECT_EQ(names(kMain + ":").size(), c.chunks);
    EXPECT_EQ(entry(kMain), descriptor_text(generation_of(entry(kMain)), c.chunks, c.length, sha256_hex(record)));
    auto read = vault_read_chunked(store, kMain);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, record);
  }
}

TEST_F(VaultRecord, AnOversizedOrEmptyRecordIsRefusedAndNothingIsWritten) {
  for (std::size_t length : {std::size_t{0}, std::size_t{131'073}}) {
    auto written = vault_write(store, kMain, record_bytes(length));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), vault_storage_error());
    EXPECT_EQ(vault.size(), 0u);
  }
}

TEST_F(VaultRecord, AnAccountWithoutMainEntryReadsAsNone) {
  auto read = vault_read(store, kMain);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

TEST_F(VaultRecord, InlineRecordsAreReadWithinTheirLimits) {
  const std::string magic("QVV2\0", 5);
  // The largest inline record one credential can hold is 2,555 bytes; beyond, the credential itself is refused.
  struct Case {
    std::size_t length;
    bool reads;
  };
  for (Case c : {Case{0, false}, Case{1, true}, Case{2'555, true}, Case{2'556, false}, Case{131'073, false}}) {
    SCOPED_TRACE(c.length);
    // Placed as an older build may have left it.
    vault.put(qv::test::kVaultService, kMain, magic + record_bytes(c.length));
    auto read = vault_read_chunked(store, kMain);
    ASSERT_EQ(read.has_value(), c.reads);
    if (c.reads) {
      EXPECT_EQ(**read, record_bytes(c.length));
    }
  }
}

TEST_F(VaultRecord, BrokenDescriptorsFailToRead) {
  const std::string record = "{\"a\":1}";
  ASSERT_TRUE(vault_write(store, kMain, record));
  const std::string good = entry(kMain);
  const std::string gen = generation_of(good);
  const std::string digest = sha256_hex(record);
  const std::vector<std::string> broken = {
      R"({"format":2,"generation":")" + gen + R"(","chunks":1,"length":7,"sha256":")" + digest + "\"}",
      R"({"format":1,"generation":")" + gen + R"(","chunks":2,"length":7,"sha256":")" + digest + "\"}",
      R"({"format":1,"generation":")" + gen + R"(","chunks":1,"length":7,"sha256":")" + digest + R"(","extra":1})",
      R"({"format":1,"generation":")" + gen + R"(","chunks":1,"length":7,"sha256":")" + upper(digest) + "\"}",
      R"({"format":1,"format":1,"generation":")" + gen + R"(","chunks":1,"length":7,"sha256":")" + digest + "\"}",
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    put(kMain, text);
    EXPECT_FALSE(vault_read_chunked(store, kMain));
  }
  put(kMain, good);
  EXPECT_TRUE(vault_read_chunked(store, kMain));
}

TEST_F(VaultRecord, AWriteRetiresThePreviousGenerationAndAMissingChunkFailsTheRead) {
  ASSERT_TRUE(vault_write(store, kMain, record_bytes(4'500)));
  const std::string first = generation_of(entry(kMain));
  ASSERT_TRUE(vault_write(store, kMain, record_bytes(2'500)));
  const std::string second = generation_of(entry(kMain));
  EXPECT_NE(first, second);
  EXPECT_TRUE(names(kMain + ":" + first).empty());
  EXPECT_EQ(names(kMain + ":" + second).size(), 2u);

  vault.entries.erase(qv::test::MemoryVault::key(qv::test::kVaultService, kMain + ":" + second + ":1"));
  EXPECT_FALSE(vault_read_chunked(store, kMain));
}

TEST_F(VaultRecord, AWriteOverAnInlineRecordReplacesItWithADescriptor) {
  put(kMain, std::string("QVV2\0", 5) + "ancien");
  ASSERT_TRUE(vault_write(store, kMain, "nouveau"));
  EXPECT_TRUE(json::parse(entry(kMain)).contains("generation"));
  EXPECT_EQ(**vault_read_chunked(store, kMain), "nouveau");
}

TEST_F(VaultRecord, AFailedChunkDeletesItsGenerationAndKeepsThePreviousRecord) {
  const std::string previous = record_bytes(3'000);
  ASSERT_TRUE(vault_write(store, kMain, previous));
  const std::string kept = entry(kMain);
  vault.fail_write = [](const std::string& name) { return name.ends_with(":3"); };
  auto written = vault_write_chunks(store, kMain, record_bytes(9'000));
  ASSERT_FALSE(written);
  EXPECT_EQ(entry(kMain), kept);
  // Only the previous generation's two chunks are left.
  EXPECT_EQ(names(kMain + ":").size(), 2u);
  EXPECT_EQ(**vault_read_chunked(store, kMain), previous);
}

TEST_F(VaultRecord, AFullStoreIsRetriedOnceAfterItsOrphansAreRemoved) {
  // The store refuses new entries beyond 4; two orphans of an interrupted write fill it.
  const std::string other = main_name('b');
  put(other + ":7c9e6679-7425-40de-944b-e07fc1f90ae7:0", "x", kOrphanMinimumAge);
  put(other + ":7c9e6679-7425-40de-944b-e07fc1f90ae7:1", "y", kOrphanMinimumAge);
  put("active:" + std::string(64, '1'), kMain);
  vault.fail_write = [this](const std::string&) { return vault.entries.size() >= 4; };
  std::ostringstream log;
  log::set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
  ASSERT_TRUE(vault_write(store, kMain, record_bytes(3'000)));
  log::set_sinks({});
  EXPECT_NE(log.str().find("Coffre natif plein : morceaux orphelins supprimés, nouvel essai"), std::string::npos);
  EXPECT_TRUE(vault_read_chunked(store, kMain));
  EXPECT_TRUE(has("active:" + std::string(64, '1')));
}

TEST_F(VaultRecord, TheServiceNameMustBeSetFirst) {
  CredentialStore unset(vault, clock);
  auto read = vault_read(unset, kMain);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), AppError::session(kVaultNotInitialisedMessage));
  EXPECT_FALSE(store.set_service_name("autre"));
  EXPECT_EQ(*store.service_name(), qv::test::kVaultService);
}

TEST_F(VaultRecord, AnOversizedCredentialOrTargetIsRefused) {
  EXPECT_FALSE(vault_entry_set(store, "x", std::string(kCredentialBlobLimit + 1, 'a')));
  EXPECT_TRUE(vault_entry_set(store, "x", std::string(kCredentialBlobLimit, 'a')));
  EXPECT_FALSE(vault_entry_get(store, std::string("a\0b", 3)));
  EXPECT_FALSE(vault_entry_get(store, std::string(kTargetNameLimit, 'a')));
  // Four-byte characters count as two UTF-16 units.
  std::string wide;
  while (wide.size() < 4 * 16'370) wide += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(vault_entry_get(store, wide));
  EXPECT_TRUE(vault_entry_get(store, wide.substr(0, 4 * 16'300)));
}

TEST(CloudState, TheServiceNameIsSetOnceAndStartsOneCleanUp) {
  ManualClock clock;
  qv::test::MemoryVault vault(clock);
  Cloud cloud(vault, clock);
  ASSERT_TRUE(init_cloud_state(cloud, "com.quentrovia.studio.localtest"));
  wait_for_housekeeping(cloud);
  EXPECT_EQ(*cloud.credentials->service_name(), "com.quentrovia.studio.cloud.v1");
  auto again = init_cloud_state(cloud, "com.quentrovia.studio");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), vault_storage_error());
  EXPECT_EQ(*cloud.credentials->service_name(), "com.quentrovia.studio.cloud.v1");
  EXPECT_EQ(credential_service_name("com.quentrovia.studio"),
            "com.quentrovia.studio.cloud.v2." + sha256_hex("com.quentrovia.studio"));
}

TEST(VaultJson, MembersAreReadInAnyOrderWithTheirDefaults) {
  json v = vault_json();
  auto full = vault_from_bytes(v.dump());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->tokens.access_token, "jeton-acces-secret");
  EXPECT_EQ(full->permit, (SignedPermit{"charge", "signature"}));

  json bare = v;
  bare.erase("device_proof");
  bare.erase("organization");
  bare["inconnu"] = {1, 2};
  auto read = vault_from_bytes(bare.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->device_proof, "");
  EXPECT_FALSE(read->organization);

  json null_org = v;
  null_org["organization"] = nullptr;
  EXPECT_FALSE(vault_from_bytes(null_org.dump())->organization);

  json no_observed = v;
  no_observed.erase("observed");
  EXPECT_FALSE(vault_from_bytes(no_observed.dump()));

  std::string twice = v.dump();
  twice.insert(1, R"("tokens":{"access_token":"a","refresh_token":"r","expires_in":1},)");
  EXPECT_FALSE(vault_from_bytes(twice));
}

TEST(VaultJson, TheStoredTextDropsThePhotoAndSortsItsKeys) {
  auto vault = vault_from_bytes(vault_json().dump());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(vault->principal.contains("photo"));
  auto text = vault_serialize(*vault);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("photo"), std::string::npos);
  EXPECT_TRUE(text->starts_with(R"({"access_expires":1780000000,"device":"poste-1","device_proof":"preuve",)"));
  EXPECT_NE(text->find(R"("tokens":{"access_token":"jeton-acces-secret","expires_in":3600,"id_token":null,)"),
            std::string::npos);
  auto back = vault_from_bytes(*text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->principal.contains("photo"));
}

TEST(VaultJson, AnUnreadableRecordLogsItsKindAndPositionButNothingItRead) {
  std::ostringstream log;
  log::set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
  json v = vault_json();
  v["observed"] = "jeton-dans-le-mauvais-champ";
  auto read = vault_from_bytes(v.dump());
  auto broken = vault_from_bytes(R"({"tokens":{"access_token":"eyJhbGciOi-secret)");
  log::set_sinks({});
  ASSERT_FALSE(read);
  ASSERT_FALSE(broken);
  EXPECT_EQ(read.error(), vault_storage_error());
  const std::string text = log.str();
  EXPECT_NE(text.find("Stockage local refusé (src/cloud/vault/vault.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find("[json] invalid type"), std::string::npos) << text;
  EXPECT_EQ(text.find("jeton-dans-le-mauvais-champ"), std::string::npos) << text;
  EXPECT_EQ(text.find("eyJhbGciOi"), std::string::npos) << text;
}

}  // namespace

}  // namespace unit_cloud_vault_vault
