#pragma once
// The account service's credential store: the native vault addressed as the system names its credentials
// ("Quentrovia/local-machine/v1/" + service name + "/" + entry name), the service name set once per account
// service, and the entry operations every secret of the account goes through (vault chunks, "active:",
// "denied:" and "profile-key:" entries). Every failure is the one storage error of errors.hpp.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "domain/clock.hpp"
#include "platform/vault/vault.hpp"

namespace qv::cloud {

inline constexpr std::string_view kTargetPrefix = "Quentrovia/local-machine/v1/";
// The largest secret one credential holds.
inline constexpr std::size_t kCredentialBlobLimit = 2'560;
// The longest target name, in UTF-16 code units.
inline constexpr std::size_t kTargetNameLimit = 32'767;
inline constexpr std::string_view kVaultNotInitialisedMessage = "Coffre de cette installation non initialisé";
inline constexpr std::string_view kLocalTestIdentifier = "com.quentrovia.studio.localtest";

// The service name of an application identifier: "com.quentrovia.studio.cloud.v1" for the local test build,
// else "com.quentrovia.studio.cloud.v2." + hex SHA-256 of the identifier.
std::string credential_service_name(std::string_view app_identifier);

// hex SHA-256 of api_base, one zero byte and issuer (64 characters).
std::string identity_fingerprint(std::string_view api_base, std::string_view issuer);
// identity_fingerprint ":" hex SHA-256 of text (129 characters); with the account's subject, a vault's main name.
std::string credential_entry_name(std::string_view api_base, std::string_view issuer, std::string_view text);

// One credential of the service as listed: the entry name and its age in whole seconds (negative when the
// clock went back).
struct ListedCredential {
  std::string name;
  std::int64_t age = 0;
};

class CredentialStore {
 public:
  explicit CredentialStore(platform::Vault& backend, const Clock& clock = system_clock())
      : backend_(&backend), clock_(&clock) {}
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // Sets the service name; false when it was set already (the name then stays as it was).
  bool set_service_name(std::string name);
  std::optional<std::string> service_name() const;

  platform::Vault& backend() const { return *backend_; }
  const Clock& clock() const { return *clock_; }

 private:
  platform::Vault* backend_;
  const Clock* clock_;
  mutable std::mutex mutex_;
  std::optional<std::string> service_name_;
};

// A credential of the service, opened by name (nothing is read yet).
struct NativeCredential {
  CredentialStore* store = nullptr;
  std::string service;
  std::string entry;
};

// Session kVaultNotInitialisedMessage while the service name is not set; the storage error for a target
// name holding a NUL or longer than kTargetNameLimit UTF-16 units.
Result<NativeCredential> credential_entry_get(CredentialStore& store, std::string_view entry_name);

// The bytes of an entry; none when it does not exist. A stored secret over kCredentialBlobLimit is refused.
Result<std::optional<std::string>> vault_entry_get(CredentialStore& store, std::string_view entry_name);
// Refuses bytes over kCredentialBlobLimit before the store is called.
Status vault_entry_set(CredentialStore& store, std::string_view entry_name, std::string_view bytes);
// Success also when the entry did not exist.
Status vault_entry_delete(CredentialStore& store, std::string_view entry_name);

// The service's credentials with their ages, as the store lists them.
Result<std::vector<ListedCredential>> list_credential_entries(CredentialStore& store);

// Whether "denied:" + account_key exists (any value).
Result<bool> read_denied_marker(CredentialStore& store, std::string_view account_key);

// Overwrites the bytes of a text holding a secret, then empties it.
void wipe(std::string& secret);

}  // namespace qv::cloud
