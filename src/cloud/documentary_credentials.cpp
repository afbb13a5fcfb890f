/*
 * Reads, writes and deletes one secret per user and right in the native vault. Reading and storing
 * both start from documentary_vault_entry, so they share the availability test and the account
 * name, and a credential written by one is found by the other. Vault failures become fixed
 * Validation messages.
 */
#include "cloud/documentary_credentials.hpp"

#include <algorithm>

namespace qv::cloud {
namespace {

bool token_shaped(std::string_view v) {
  return v.size() == 64 && std::ranges::all_of(v, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// User "42" with right "read" gives the account "42:read". The entry borrows the vault by pointer,
// so it must not outlive it.
Result<VaultEntry> documentary_vault_entry(platform::Vault& vault, std::string_view user_id, std::string_view right) {
  if (!vault.available()) return fail(AppError::validation(kVaultUnavailableMessage));
  std::string account(user_id);
  account += ':';
  account += right;
  return VaultEntry{&vault, std::string(kDocumentaryVaultService), std::move(account)};
}

Result<std::optional<std::string>> read_documentary_credential(platform::Vault& vault, std::string_view user_id,
                                                               std::string_view right) {
  const VaultEntry entry = TRY(documentary_vault_entry(vault, user_id, right));
  auto secret = entry.vault->read(entry.service, entry.account);
  // A failed read is an error, kept apart from the empty optional that means nothing is stored.
  if (!secret) return fail(AppError::validation(kVaultLockedMessage));
  return std::move(*secret);
}

Status store_documentary_credential(platform::Vault& vault, std::string_view user_id, std::string_view right,
                                    std::optional<std::string_view> value) {
  const VaultEntry entry = TRY(documentary_vault_entry(vault, user_id, right));
  // Only an absent value deletes. A value that is present but empty goes on to the format test and
  // is refused for its length.
  if (!value) {
    if (!entry.vault->erase(entry.service, entry.account)) return fail(AppError::validation(kVaultDeleteMessage));
    return {};
  }
  if (!token_shaped(*value)) return fail(AppError::validation(kTokenFormatMessage));
  if (!entry.vault->write(entry.service, entry.account, *value)) return fail(AppError::validation(kVaultWriteMessage));
  return {};
}

}  // namespace qv::cloud
