#pragma once
// A credential store over the in-memory vault, with its service name set and a clock the tests move; and the
// names and records the vault tests share.

#include <string>

#include <gtest/gtest.h>

#include "cloud/vault/credential_store.hpp"
#include "cloud/vault/vault.hpp"
#include "domain/clock.hpp"
#include "support/memory_vault.hpp"

namespace qv::test {

inline constexpr const char* kVaultService = "com.quentrovia.studio.cloud.v1";

// A main name of the vault's shape: two runs of 64 lowercase hexadecimal characters.
inline std::string main_name(char fill = 'a') { return std::string(64, '1') + ":" + std::string(64, fill); }

// `n` bytes that are not text: "é" repeated (so 2,000-byte cuts fall inside a character), then a zero byte.
inline std::string record_bytes(std::size_t n) {
  std::string out;
  out.reserve(n);
  while (out.size() + 2 <= n) out += "\xC3\xA9";
  if (out.size() < n) out.push_back('\0');
  return out;
}

class VaultFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.set_service_name(kVaultService)); }

  std::string entry(const std::string& name) { return vault.entries.at(MemoryVault::key(kVaultService, name)).bytes; }
  bool has(const std::string& name) { return vault.has(kVaultService, name); }
  void put(const std::string& name, std::string bytes, std::int64_t age = 0) {
    vault.put(kVaultService, name, std::move(bytes), clock.unix_seconds() - age);
  }
  // The entry names of the service that start with `prefix`.
  std::vector<std::string> names(const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const auto& [k, e] : vault.entries) {
      std::string name = k.substr(std::string(kVaultService).size() + 1);
      if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
  }

  ManualClock clock;
  MemoryVault vault{clock};
  cloud::CredentialStore store{vault, clock};
};

}  // namespace qv::test
