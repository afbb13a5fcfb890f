#pragma once
// The individual documentary tokens a user keeps in the native vault, one per local user and right
// ("read" or "publish"), for a workstation whose profile is not bound to the central platform.

#include <optional>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "platform/vault/vault.hpp"

namespace qv::cloud {

inline constexpr std::string_view kDocumentaryVaultService = "com.quentrovia.studio.references";
inline constexpr std::string_view kVaultUnavailableMessage = "Coffre natif indisponible.";
inline constexpr std::string_view kVaultLockedMessage = "Le coffre natif est verrouillé ou indisponible.";
inline constexpr std::string_view kVaultDeleteMessage = "Suppression du secret impossible.";
inline constexpr std::string_view kVaultWriteMessage = "Enregistrement dans le coffre natif impossible.";
inline constexpr std::string_view kTokenFormatMessage = "Jeton individuel attendu : 64 caractères hexadécimaux.";

struct VaultEntry {
  platform::Vault* vault;
  std::string service;
  std::string account;  // "<user id>:<right>"
};

Result<VaultEntry> documentary_vault_entry(platform::Vault& vault, std::string_view user_id, std::string_view right);

// None when no credential was stored (the caller checks the central guard first).
Result<std::optional<std::string>> read_documentary_credential(platform::Vault& vault, std::string_view user_id,
                                                               std::string_view right);

// Without a value the credential is deleted; a value must be 64 lower-case hexadecimal characters and a
// refused one leaves the previous credential in place.
Status store_documentary_credential(platform::Vault& vault, std::string_view user_id, std::string_view right,
                                    std::optional<std::string_view> value);

}  // namespace qv::cloud
