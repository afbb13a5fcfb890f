#pragma once
// An in-memory vault standing in for the Secret Service: entries keep the time of their last write (from a
// clock the test moves, so entries age without sleeping), and failures can be injected per operation.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "domain/clock.hpp"
#include "platform/vault/vault.hpp"

namespace qv::test {

class MemoryVault : public qv::platform::Vault {
 public:
  using VaultFailure = qv::platform::VaultFailure;
  explicit MemoryVault(const qv::Clock& clock = qv::system_clock()) : clock_(&clock) {}

  bool available() override { return up; }
  std::expected<std::optional<std::string>, VaultFailure> read(std::string_view s, std::string_view a) override {
    std::lock_guard lock(mutex_);
    if (broken || (fail_read && fail_read(std::string(a)))) return std::unexpected(VaultFailure::Failed);
    ++reads;
    auto it = entries.find(key(s, a));
    if (it == entries.end()) return std::optional<std::string>();
    return it->second.bytes;
  }
  std::expected<void, VaultFailure> write(std::string_view s, std::string_view a, std::string_view v) override {
    std::lock_guard lock(mutex_);
    if (broken || (fail_write && fail_write(std::string(a)))) return std::unexpected(VaultFailure::Failed);
    ++writes;
    std::string stored(v);
    if (alter_write) stored = alter_write(std::string(a), std::move(stored));
    entries[key(s, a)] = Entry{std::move(stored), clock_->unix_seconds()};
    return {};
  }
  std::expected<void, VaultFailure> erase(std::string_view s, std::string_view a) override {
    std::lock_guard lock(mutex_);
    if (broken || (fail_erase && fail_erase(std::string(a)))) return std::unexpected(VaultFailure::Failed);
    entries.erase(key(s, a));
    return {};
  }
  std::expected<std::vector<qv::platform::VaultItem>, VaultFailure> list(std::string_view s) override {
    std::lock_guard lock(mutex_);
    if (broken || fail_list) return std::unexpected(VaultFailure::Failed);
    std::vector<qv::platform::VaultItem> out;
    const std::string prefix = std::string(s) + "|";
    for (const auto& [k, e] : entries) {
      if (k.starts_with(prefix)) out.push_back({k.substr(prefix.size()), e.modified});
    }
    return out;
  }

  // Direct access for tests (no failure injection).
  static std::string key(std::string_view s, std::string_view a) { return std::string(s) + "|" + std::string(a); }
  bool has(std::string_view s, std::string_view a) const {
    std::lock_guard lock(mutex_);
    return entries.contains(key(s, a));
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries.size();
  }
  // Stores bytes with the given last-write time (an entry left behind long ago).
  void put(std::string_view s, std::string_view a, std::string v, std::int64_t modified) {
    std::lock_guard lock(mutex_);
    entries[key(s, a)] = Entry{std::move(v), modified};
  }
  void put(std::string_view s, std::string_view a, std::string v) { put(s, a, std::move(v), clock_->unix_seconds()); }

  struct Entry {
    std::string bytes;
    std::int64_t modified = 0;
  };
  std::map<std::string, Entry> entries;  // "service|account" → entry
  bool up = true, broken = false, fail_list = false;
  // Per-account failures: return true to make that operation fail.
  std::function<bool(const std::string&)> fail_read, fail_write, fail_erase;
  // A store that keeps other bytes than it was given (account, bytes) → bytes kept.
  std::function<std::string(const std::string&, std::string)> alter_write;
  int reads = 0, writes = 0;

 private:
  const qv::Clock* clock_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace qv::test
