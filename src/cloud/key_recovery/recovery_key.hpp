#pragma once
// The recovery key file (".qvkey") of an encrypted profile: the profile's 32-byte database key sealed
// ("QVSAEAD2") under a key derived from the user's recovery phrase with Argon2id (v1.3, 64 MiB, 3 passes, one
// lane, 16-byte salt), bound to exactly one profile by its key identifier. Compact JSON in this order:
//   {"format":1,"binding":"<hex SHA-256 of the profile identifier>","salt":[16 numbers],"sealed":[numbers]}
// A wrong phrase, a damaged file and a file of another profile are one and the same encrypted-storage error;
// only the phrase rules answer Validation. Every secret buffer is wiped once used.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/cipher/profile_key.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

inline constexpr std::string_view kPhraseRuleMessage =
    "Utilisez une phrase de récupération d’au moins 16 caractères (maximum 1 024 octets).";
inline constexpr std::size_t kPhraseMinChars = 16;
inline constexpr std::size_t kPhraseMaxBytes = 1'024;
inline constexpr std::size_t kRecoveryFileLimit = 8'192;
// The fixed label before the binding in the sealing key's identifier.
inline constexpr std::string_view kRecoveryLabel = "QV-RECOVERY-KEY1";

using Key32 = std::array<std::uint8_t, 32>;

// Argon2id of the phrase (used as received) and the salt. Validation for a phrase outside the rules.
Result<Key32> derive_recovery_key(std::string_view phrase, std::span<const std::uint8_t, 16> salt);

// The file's bytes for the profile key, under a fresh salt.
Result<std::string> write_recovery_key(const database::ProfileKey& key, std::string_view phrase);

// The 32 key bytes a file holds for the profile `identifier`.
Result<Key32> unseal_recovery_key(std::span<const std::uint8_t> file, std::string_view phrase,
                                  std::string_view identifier);

// Overwrites a secret.
void wipe_key(Key32& key);

}  // namespace qv::cloud
