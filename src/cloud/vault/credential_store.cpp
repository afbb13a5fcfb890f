/*
 * Turns an entry name into a checked target of the native vault and passes reads, writes and
 * deletes on to the backend. credential_entry_get is the common gate: vault_entry_get,
 * vault_entry_set and vault_entry_delete reach the backend only with the credential it returns.
 * The service name is shared state in CredentialStore, guarded by its mutex, and set_service_name
 * has to run first, since until then entry operations and the listing fail with the session error.
 * Backend failures are turned into the storage error here, so callers do not see the backend's own
 * error type.
 */
#include "cloud/vault/credential_store.hpp"

#include <array>

#include <openssl/crypto.h>
#include <sodium.h>

#include "cloud/errors.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/crypto.hpp"

namespace qv::cloud {
namespace {

// UTF-16 code units of a UTF-8 text; an ill-formed byte counts as one U+FFFD.
std::size_t utf16_units(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (auto d = text::decode_utf8_at(s, i)) {
      // A code point from U+10000 up takes a surrogate pair: U+1F600 is four UTF-8 bytes and
      // counts 2, while U+00E9 is two bytes and counts 1.
      units += d->code >= 0x10000 ? 2 : 1;
      i += d->length;
    } else {
      ++units;
      ++i;
    }
  }
  return units;
}

}  // namespace

std::string credential_service_name(std::string_view app_identifier) {
  if (app_identifier == kLocalTestIdentifier) return "com.quentrovia.studio.cloud.v1";
  // Every start names the service: hashed with libsodium, this short text does not set up OpenSSL's
  // providers and configuration, which only a few commands need.
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(app_identifier.data()), app_identifier.size());
  return "com.quentrovia.studio.cloud.v2." + hex_lower(digest);
}

std::string identity_fingerprint(std::string_view api_base, std::string_view issuer) {
  std::string joined(api_base);
  // The zero byte marks where the first part ends; without it "ab" + "c" and "a" + "bc" would give
  // the same fingerprint.
  joined.push_back('\0');
  joined += issuer;
  return sha256_hex(joined);
}

// Housekeeping recognises chunk names by this exact shape, so a change here must be made in
// chunk_name_parts too, or orphans are no longer found.
std::string credential_entry_name(std::string_view api_base, std::string_view issuer, std::string_view text) {
  return identity_fingerprint(api_base, issuer) + ":" + sha256_hex(text);
}

bool CredentialStore::set_service_name(std::string name) {
  std::lock_guard lock(mutex_);
  // Test and assignment share one lock, so of two racing callers exactly one gets true.
  if (service_name_) return false;
  service_name_ = std::move(name);
  return true;
}

std::optional<std::string> CredentialStore::service_name() const {
  std::lock_guard lock(mutex_);
  return service_name_;
}

Result<NativeCredential> credential_entry_get(CredentialStore& store, std::string_view entry_name) {
  auto service = store.service_name();
  if (!service) return fail(AppError::session(kVaultNotInitialisedMessage));
  std::string target(kTargetPrefix);
  target += *service;
  target += '/';
  target += entry_name;
  // The limit covers the whole target, not the entry name alone: a 28-character prefix, a
  // 95-character v2 service name and the slash take 124 units, which leaves 32,643 for the entry.
  if (target.find('\0') != std::string::npos || utf16_units(target) > kTargetNameLimit) {
    return fail(cloud_error_from_credential_store("Invalid credential target (target)"));
  }
  return NativeCredential{&store, std::move(*service), std::string(entry_name)};
}

Result<std::optional<std::string>> vault_entry_get(CredentialStore& store, std::string_view entry_name) {
  const NativeCredential c = TRY(credential_entry_get(store, entry_name));
  auto read = store.backend().read(c.service, c.entry);
  if (!read) return fail(cloud_error_from_credential_store(read.error(), "lecture"));
  if (*read && (*read)->size() > kCredentialBlobLimit) {
    // The oversized secret is already in memory, so it is overwritten before the refusal returns.
    wipe(**read);
    return fail(cloud_error_from_credential_store("Machine-local credential required"));
  }
  return std::move(*read);
}

Status vault_entry_set(CredentialStore& store, std::string_view entry_name, std::string_view bytes) {
  const NativeCredential c = TRY(credential_entry_get(store, entry_name));
  if (bytes.size() > kCredentialBlobLimit) {
    return fail(cloud_error_from_credential_store("Attribute credential too long (limit 2560)"));
  }
  auto written = store.backend().write(c.service, c.entry, bytes);
  if (!written) return fail(cloud_error_from_credential_store(written.error(), "écriture"));
  return {};
}

Status vault_entry_delete(CredentialStore& store, std::string_view entry_name) {
  const NativeCredential c = TRY(credential_entry_get(store, entry_name));
  auto erased = store.backend().erase(c.service, c.entry);
  if (!erased) return fail(cloud_error_from_credential_store(erased.error(), "suppression"));
  return {};
}

Result<std::vector<ListedCredential>> list_credential_entries(CredentialStore& store) {
  auto service = store.service_name();
  if (!service) return fail(AppError::session(kVaultNotInitialisedMessage));
  auto items = store.backend().list(*service);
  if (!items) return fail(cloud_error_from_credential_store(items.error(), "énumération"));
  // A clock before 1970 counts as 0. With now at 1,000, an entry modified at 400 is 600 seconds
  // old and one modified at 1,200 has age -200, which housekeeping treats as too young.
  const std::int64_t now = std::max<std::int64_t>(store.clock().unix_seconds(), 0);
  std::vector<ListedCredential> out;
  out.reserve(items->size());
  for (auto& item : *items) out.push_back(ListedCredential{std::move(item.account), now - item.modified});
  return out;
}

Result<bool> read_denied_marker(CredentialStore& store, std::string_view account_key) {
  // A failed read is returned as an error, never as "not denied". An entry with an empty value
  // still counts as a marker.
  auto value = TRY(vault_entry_get(store, "denied:" + std::string(account_key)));
  if (value) wipe(*value);
  return value.has_value();
}

void wipe(std::string& secret) {
  // OPENSSL_cleanse is not optimised away as a plain memset before clear() could be. It must come
  // first, because clear() resets the size that tells how much to overwrite.
  if (!secret.empty()) ossl::OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace qv::cloud
