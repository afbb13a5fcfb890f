#pragma once
// The operating system's secret vault, one secret text per (service, account). The native vault is the
// Secret Service over D-Bus (libsecret); tests give their own in-memory vault. Secrets never go to a file
// of ours: when no secret service answers, the caller reports the vault unavailable.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

enum class VaultFailure {
  Unavailable,  // no secret service answers (the entry handle cannot be made)
  Failed,       // the service answered with an error (locked, refused, …)
};

class Vault {
 public:
  virtual ~Vault() = default;
  // Whether an entry can be addressed at all.
  virtual bool available() = 0;
  // None when the entry does not exist.
  virtual std::expected<std::optional<std::string>, VaultFailure> read(std::string_view service,
                                                                       std::string_view account) = 0;
  virtual std::expected<void, VaultFailure> write(std::string_view service, std::string_view account,
                                                  std::string_view secret) = 0;
  // A missing entry counts as erased.
  virtual std::expected<void, VaultFailure> erase(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the session bus.
Vault& native_vault();

}  // namespace qv::platform
