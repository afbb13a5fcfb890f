#pragma once
// The operating system's secret vault: one secret of raw bytes per (service, account), and the listing of a
// service's entries with the time of their last write. The native vault is the Secret Service over D-Bus
// (libsecret); tests give their own in-memory vault. Secrets never go to a file of ours: when no secret
// service answers, the caller reports the vault unavailable.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

enum class VaultFailure {
  Unavailable,  // no secret service answers (the entry handle cannot be made)
  Failed,       // the service answered with an error (locked, refused, …)
};

// One entry of a service as listed: its account name and the Unix time (seconds) of its last write.
struct VaultItem {
  std::string account;
  std::int64_t modified = 0;
};

class Vault {
 public:
  virtual ~Vault() = default;
  // Whether an entry can be addressed at all.
  virtual bool available() = 0;
  // The stored bytes (any bytes, not only text); none when the entry does not exist.
  virtual std::expected<std::optional<std::string>, VaultFailure> read(std::string_view service,
                                                                       std::string_view account) = 0;
  virtual std::expected<void, VaultFailure> write(std::string_view service, std::string_view account,
                                                  std::string_view secret) = 0;
  // A missing entry counts as erased.
  virtual std::expected<void, VaultFailure> erase(std::string_view service, std::string_view account) = 0;
  // Every entry of the service (exact service name), in no particular order; empty when there is none.
  virtual std::expected<std::vector<VaultItem>, VaultFailure> list(std::string_view service) = 0;
};

// The Secret Service of the session bus.
Vault& native_vault();

}  // namespace qv::platform
