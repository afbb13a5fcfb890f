// Vault housekeeping: which chunk entries are orphans, the 600-second rule, and what is never touched.

#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "cloud/vault/housekeeping.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/log.hpp"
#include "support/vault_fixture.hpp"

namespace unit_cloud_vault_housekeeping {
namespace {

using namespace qv;
using namespace qv::cloud;
using qv::test::main_name;

constexpr const char* kGen = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kOtherGen = "16fd2706-8baf-433b-82eb-8c7fada847da";

class Housekeeping : public qv::test::VaultFixture {
 protected:
  std::uint64_t clean() {
    auto n = vault_clean_orphans(store);
    EXPECT_TRUE(n) << (n ? "" : n.error().diagnostic());
    return n.value_or(0);
  }
  std::string descriptor(const char* gen, int chunks = 1) {
    return descriptor_text(gen, static_cast<std::uint64_t>(chunks), static_cast<std::uint64_t>(chunks) * 2'000 - 1,
                           std::string(64, '0'));
  }
};

TEST_F(Housekeeping, AChunkWithoutMainEntryGoesOnceItIs600SecondsOld) {
  const std::string old_chunk = main_name('a') + ":" + kGen + ":0";
  const std::string young_chunk = main_name('b') + ":" + kGen + ":0";
  put(old_chunk, "x", 600);
  put(young_chunk, "x", 599);
  EXPECT_EQ(clean(), 1u);
  EXPECT_FALSE(has(old_chunk));
  EXPECT_TRUE(has(young_chunk));
  clock.advance_seconds(1);
  EXPECT_EQ(clean(), 1u);
  EXPECT_FALSE(has(young_chunk));
}

TEST_F(Housekeeping, OnlyTheCurrentGenerationOfAValidDescriptorIsKept) {
  const std::string main = main_name('c');
  put(main, descriptor(kGen, 1), 10'000);
  const std::vector<std::string> kept = {main + ":" + kGen + ":0", main + ":" + kGen + ":5",
                                         main + ":" + std::string("7C9E6679-7425-40DE-944B-E07FC1F90AE7") + ":1",
                                         main + ":{" + kGen + "}:2", main + ":7c9e6679742540de944be07fc1f90ae7:3"};
  const std::vector<std::string> gone = {main + ":" + kOtherGen + ":0", main + ":" + kOtherGen + ":1"};
  for (const auto& n : kept) put(n, "x", 10'000);
  for (const auto& n : gone) put(n, "x", 10'000);
  EXPECT_EQ(clean(), gone.size());
  for (const auto& n : kept) EXPECT_TRUE(has(n)) << n;
  for (const auto& n : gone) EXPECT_FALSE(has(n)) << n;
  EXPECT_TRUE(has(main));
}

TEST_F(Housekeeping, ChunksOfAnUnusableMainEntryAreKept) {
  const std::vector<std::string> mains = {
      std::string("QVV2\0", 5) + "{}",
      "{pas du json",
      R"({"format":2,"generation":")" + std::string(kGen) + R"(","chunks":1,"length":5,"sha256":"00"})",
  };
  char fill = 'd';
  for (const auto& content : mains) {
    const std::string main = main_name(fill++);
    put(main, content, 10'000);
    put(main + ":" + kOtherGen + ":0", "x", 10'000);
  }
  EXPECT_EQ(clean(), 0u);
  EXPECT_EQ(vault.size(), 2 * mains.size());
}

TEST_F(Housekeeping, NamesOfOtherShapesAreLeftAlone) {
  const std::string main = main_name('e');
  const std::vector<std::string> others = {
      main,                                                              // a main entry
      std::string(64, '1') + ":" + std::string(64, 'E') + ":" + kGen + ":0",  // upper-case main name
      main + ":pas-un-uuid:0",                                           // generation not a UUID
      main + ":" + kGen + ":",                                           // empty index
      main + ":" + kGen + ":1a",                                         // index with a letter
      main + ":urn:uuid:" + kGen + ":0",                                 // not a standard text form
      "active:" + std::string(64, '1'),
      "denied:" + main,
      "profile-key:" + std::string(64, '2'),
  };
  for (const auto& n : others) put(n, "x", 10'000);
  EXPECT_EQ(clean(), 0u);
  for (const auto& n : others) EXPECT_TRUE(has(n)) << n;
}

TEST_F(Housekeeping, EachMainEntryIsReadOncePerRun) {
  const std::string main = main_name('f');
  for (int i = 0; i < 5; ++i) put(main + ":" + kOtherGen + ":" + std::to_string(i), "x", 10'000);
  const int before = vault.reads;
  EXPECT_EQ(clean(), 5u);
  EXPECT_EQ(vault.reads - before, 1);
}

TEST_F(Housekeeping, AFailedDeletionIsNotCountedAndTheRunGoesOn) {
  const std::string a = main_name('a') + ":" + kGen + ":0";
  const std::string b = main_name('b') + ":" + kGen + ":0";
  put(a, "x", 10'000);
  put(b, "x", 10'000);
  vault.fail_erase = [&](const std::string& n) { return n == a; };
  EXPECT_EQ(clean(), 1u);
  EXPECT_TRUE(has(a));
  EXPECT_FALSE(has(b));
}

TEST_F(Housekeeping, TheBackgroundRunLogsWhatItRemovedOrThatItFailed) {
  std::ostringstream log;
  log::set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
  vault_housekeeping(store);  // nothing to do: nothing logged
  const std::string empty_run = log.str();
  put(main_name('a') + ":" + kGen + ":0", "x", 600);
  put(main_name('b') + ":" + kGen + ":0", "x", 600);
  vault_housekeeping(store);
  vault.fail_list = true;
  vault_housekeeping(store);
  log::set_sinks({});
  EXPECT_EQ(empty_run, "");
  const std::string text = log.str();
  EXPECT_NE(text.find("Coffre natif : 2 morceau(x) orphelin(s) supprimé(s)"), std::string::npos) << text;
  const auto storage_line = text.find("Stockage local refusé (");
  const auto warning = text.find("Coffre natif : ménage impossible");
  EXPECT_NE(warning, std::string::npos) << text;
  EXPECT_LT(storage_line, warning);
}

}  // namespace

}  // namespace unit_cloud_vault_housekeeping
