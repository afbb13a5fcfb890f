#pragma once
// The central account's secrets and session state (`Vault`), kept in the native credential store rather than
// in a database, so that they can be found before any encrypted profile opens.
//
// One vault is a main entry (its main name: identity fingerprint ":" SHA-256 of the subject) holding a
// Descriptor {"format":1,"generation","chunks","length","sha256"}, and chunk entries "main:generation:index" of
// at most 2,000 bytes each. A write stores a new generation's chunks first, then switches the main entry in
// one write, then retires the previous generation: the main entry always names a complete set. The older
// inline form ("QVV2", a zero byte, the record) is read, never written. Every failure is the one storage
// error (errors.hpp) and no failure deletes or repairs stored data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/vault/credential_store.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

inline constexpr std::size_t kVaultChunkSize = 2'000;
inline constexpr std::size_t kVaultRecordLimit = 131'072;
inline constexpr std::size_t kVaultChunkLimit = 66;  // ceil(131,072 / 2,000)
inline constexpr std::string_view kInlineMagic{"QVV2\0", 5};

// The offline permit as the vault keeps it.
struct SignedPermit {
  std::string payload;
  std::string signature;
  bool operator==(const SignedPermit&) const = default;
};

struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> id_token;
  std::uint64_t expires_in = 0;
  bool operator==(const Tokens&) const = default;
};

struct Vault {
  Tokens tokens;
  nlohmann::json principal;           // the account's profile (an object)
  std::string subject;
  std::string device;
  std::string device_proof;           // empty when the record had none
  std::optional<std::string> organization;
  std::optional<SignedPermit> permit;
  std::int64_t observed = 0;
  std::int64_t access_expires = 0;    // Unix seconds
  bool refresh_uncertain = false;
  // Held in memory only, never stored: the vault of a browser sign-in whose organisation is not chosen yet.
  // The stored vault of the account stands until the sign-in completes.
  bool sign_in_pending = false;
  bool operator==(const Vault&) const = default;
};

// A stored record's chunk count: ceil(length / 2,000).
constexpr std::size_t vault_chunk_count(std::size_t length) { return (length + kVaultChunkSize - 1) / kVaultChunkSize; }

// The record as a value with all ten Vault and four Tokens members (absent optional values as null).
nlohmann::json vault_to_json(const Vault& vault);
// The stored text: vault_to_json without principal.photo, compact, keys in ascending byte order.
Result<std::string> vault_serialize(const Vault& vault);
// Reads a record (members in any order, unknown members ignored, a repeated member invalid).
Result<Vault> vault_from_bytes(std::string_view bytes);

// The checked Descriptor of a main entry.
struct Descriptor {
  std::string generation;  // lowercase hyphenated
  std::uint64_t chunks = 0;
  std::uint64_t length = 0;
  std::string sha256;
};
// The Descriptor a main entry holds, when it reads and passes the format, length and chunk-count checks.
std::optional<Descriptor> read_descriptor(std::string_view bytes);
std::string descriptor_text(std::string_view generation, std::uint64_t chunks, std::uint64_t length,
                            std::string_view sha256);

// The record bytes; none when the main entry does not exist.
Result<std::optional<std::string>> vault_read_chunked(CredentialStore& store, std::string_view main_name);
Result<std::optional<Vault>> vault_read(CredentialStore& store, std::string_view main_name);
// One attempt: new generation, then the main entry, then the previous generation's chunks deleted.
Status vault_write_chunks(CredentialStore& store, std::string_view main_name, std::string_view record);
// vault_write_chunks; after a failure, one clean-up of orphans and, when it removed any, one more attempt.
Status vault_write(CredentialStore& store, std::string_view main_name, std::string_view record);
// vault_serialize then vault_write.
Status vault_store(CredentialStore& store, std::string_view main_name, const Vault& vault);

}  // namespace qv::cloud
