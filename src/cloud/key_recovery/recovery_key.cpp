/*
 * Seals a profile's database key under a key stretched from a phrase, and opens it again. Both
 * directions run the same path: Argon2id turns phrase and salt into 32 bytes, sealing_record joins
 * them to a hash of the binding, and the sealed-blob functions use that record as their key.
 * Writing draws a new salt and stores it in the JSON, where opening reads it back. Opening checks
 * size, shape, format and binding before the costly derivation.
 */
#include "cloud/key_recovery/recovery_key.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "database/sealed/sealed_blob.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "platform/libraries/argon2.hpp"
#include "domain/crypto.hpp"

namespace qv::cloud {
namespace {

// The file records the salt but none of these costs, so changing one makes the files already
// written impossible to open.
constexpr std::uint32_t kTimeCost = 3;
constexpr std::uint32_t kMemoryKiB = 65'536;
constexpr std::uint32_t kLanes = 1;

struct RecoveryKeyFile {
  std::uint32_t format = 0;
  std::string binding;
  std::array<std::uint8_t, 16> salt{};
  std::vector<std::uint8_t> sealed;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("RecoveryKey", field("format", &RecoveryKeyFile::format), field("binding", &RecoveryKeyFile::binding),
                  field("salt", &RecoveryKeyFile::salt), field("sealed", &RecoveryKeyFile::sealed));
  }
};

AppError storage() { return AppError::storage(kEncryptedStorageMessage); }

// The sealing key record: the derived key, then SHA-256(label ‖ binding).
std::array<std::uint8_t, 64> sealing_record(const Key32& derived, std::string_view binding) {
  std::array<std::uint8_t, 64> record{};
  std::copy(derived.begin(), derived.end(), record.begin());
  std::string text(kRecoveryLabel);
  text += binding;
  // The derived key fills bytes 0 to 31 and the digest bytes 32 to 63, so the record depends on
  // both phrase and binding.
  ossl::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), record.data() + 32);
  return record;
}

std::string hex_of(std::span<const std::uint8_t> bytes) { return hex_lower(bytes); }

std::string binding_of(std::string_view identifier) {
  std::array<std::uint8_t, 32> digest{};
  ossl::SHA256(reinterpret_cast<const unsigned char*>(identifier.data()), identifier.size(), digest.data());
  return hex_of(digest);
}

}  // namespace

void wipe_key(Key32& key) { ossl::OPENSSL_cleanse(key.data(), key.size()); }

Result<Key32> derive_recovery_key(std::string_view phrase, std::span<const std::uint8_t, 16> salt) {
  std::size_t chars = 0;
  // Counts characters, not bytes; a byte that does not decode counts as one, so the loop still
  // advances. Sixteen "é" take 32 bytes and pass, while fifteen take 30 and fail.
  for (std::size_t i = 0; i < phrase.size(); ++chars) {
    auto d = text::decode_utf8_at(phrase, i);
    i += d ? d->length : 1;
  }
  if (phrase.size() > kPhraseMaxBytes || chars < kPhraseMinChars) return fail(AppError::validation(kPhraseRuleMessage));
  const platform::Argon2Library* argon2 = platform::argon2_library();
  if (!argon2) return fail(storage());
  Key32 out{};
  if (argon2->argon2id_hash_raw(kTimeCost, kMemoryKiB, kLanes, phrase.data(), phrase.size(), salt.data(), salt.size(), out.data(),
                        out.size()) != ARGON2_OK) {
    wipe_key(out);
    return fail(storage());
  }
  return out;
}

Result<std::string> write_recovery_key(const database::ProfileKey& key, std::string_view phrase) {
  RecoveryKeyFile file;
  file.format = 1;
  if (!random_bytes(file.salt)) return fail(storage());
  file.binding = hex_of(key.key_id());
  Key32 derived = TRY(derive_recovery_key(phrase, file.salt));
  auto record = sealing_record(derived, file.binding);
  wipe_key(derived);
  auto sealed = database::seal_blob(database::KeyRecord(record), key.key());
  // Wiped before the result is looked at, so the failure path leaves no copy in this buffer
  // either.
  ossl::OPENSSL_cleanse(record.data(), record.size());
  if (!sealed) return fail(sealed.error());
  file.sealed = std::move(*sealed);
  return json::to_json(file);
}

Result<Key32> unseal_recovery_key(std::span<const std::uint8_t> content, std::string_view phrase,
                                  std::string_view identifier) {
  if (content.size() > kRecoveryFileLimit) return fail(storage());
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  // Only the object form is a recovery key.
  const auto first = text.find_first_not_of(" \t\r\n");
  // Content that is empty or all blanks finds no first character and fails here, as does JSON in
  // array form.
  if (first == std::string_view::npos || text[first] != '{') return fail(storage());
  auto file = json::from_json<RecoveryKeyFile>(text);
  if (!file) return fail(storage());
  const std::string expected = binding_of(identifier);
  // A file bound to another identifier stops here, before Argon2 spends its 64 MiB.
  if (file->format != 1 || file->binding != expected) return fail(storage());
  Key32 derived = TRY(derive_recovery_key(phrase, file->salt));
  auto record = sealing_record(derived, expected);
  wipe_key(derived);
  auto plain = database::open_sealed_blob(database::KeyRecord(record), file->sealed, 32);
  ossl::OPENSSL_cleanse(record.data(), record.size());
  if (!plain) return fail(storage());
  // The copy below writes into exactly 32 bytes, so any other length must be refused first.
  if (plain->size() != 32) {
    ossl::OPENSSL_cleanse(plain->data(), plain->size());
    return fail(storage());
  }
  Key32 key{};
  std::copy(plain->begin(), plain->end(), key.begin());
  ossl::OPENSSL_cleanse(plain->data(), plain->size());
  return key;
}

}  // namespace qv::cloud
