#pragma once
// An in-memory vault standing in for the Secret Service (no keyring daemon runs in tests).

#include <map>
#include <string>

#include "platform/vault/vault.hpp"

namespace qv::test {

class MemoryVault : public qv::platform::Vault {
 public:
  using VaultFailure = qv::platform::VaultFailure;
  bool available() override { return up; }
  std::expected<std::optional<std::string>, VaultFailure> read(std::string_view s, std::string_view a) override {
    if (broken) return std::unexpected(VaultFailure::Failed);
    auto it = entries.find(key(s, a));
    if (it == entries.end()) return std::optional<std::string>();
    return it->second;
  }
  std::expected<void, VaultFailure> write(std::string_view s, std::string_view a, std::string_view v) override {
    if (broken) return std::unexpected(VaultFailure::Failed);
    entries[key(s, a)] = v;
    return {};
  }
  std::expected<void, VaultFailure> erase(std::string_view s, std::string_view a) override {
    if (broken) return std::unexpected(VaultFailure::Failed);
    entries.erase(key(s, a));
    return {};
  }
  static std::string key(std::string_view s, std::string_view a) { return std::string(s) + "|" + std::string(a); }

  std::map<std::string, std::string> entries;  // "service|account" → secret
  bool up = true, broken = false;
};

}  // namespace qv::test
