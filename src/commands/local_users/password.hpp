#pragma once
// Password policy, Argon2id hashing in PHC text form, and verification of stored PHC strings.
// The PHC text is parsed here rather than by libargon2 so that the accepted algorithms, versions and
// lengths are ours: hashes made elsewhere with other parameters still verify, anything odd never does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "domain/encoding.hpp"

namespace qv::commands::local_users {

inline constexpr std::string_view kPasswordPolicyMessage =
    "Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets).";
inline constexpr std::string_view kHashFailedMessage = "Impossible de sécuriser le compte.";

inline constexpr std::size_t kMinPasswordChars = 12;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// The parameters of every new hash.
inline constexpr std::uint32_t kMemoryKib = 19456;
inline constexpr std::uint32_t kIterations = 2;
inline constexpr std::uint32_t kParallelism = 1;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kOutputBytes = 32;

enum class Argon2Variant : std::uint8_t { D = 0, I = 1, Id = 2 };

// A stored hash, as read from its PHC text.
struct PhcHash {
  Argon2Variant variant = Argon2Variant::Id;
  std::uint32_t version = 0x13;  // 0x10 or 0x13
  std::uint32_t memory_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
};

// At least 12 Unicode scalar values and at most 1,024 bytes of UTF-8.
bool password_meets_policy(std::string_view password);

// Applies the policy, then hashes with a fresh 16-byte salt: the 97-character PHC text
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>".
Result<std::string> hash_password(std::string_view password);

// True only when the stored PHC text verifies the password. Never throws, never fails loudly:
// unparsable texts (such as "cloud-login-disabled") and over-long passwords give false.
bool verify_password(std::string_view password, std::string_view stored);

// Reads a PHC text: "$argon2id|argon2i|argon2d[$v=16|19]$m=…,t=…,p=…$<salt>$<hash>", salt 8 to 64 bytes,
// hash 10 to 64 bytes, both in unpadded standard Base64 with no stray bits. No version field means 19.
std::optional<PhcHash> parse_phc(std::string_view text);

// The PHC text of a hash (the version field is always written).
std::string format_phc(const PhcHash& h);

// Recomputes the hash of a password with a stored hash's variant, version, parameters, salt and length;
// none on any failure of the library (bad parameters, memory).
std::optional<std::vector<std::uint8_t>> compute_hash(const PhcHash& params, std::string_view password);

// Equality of two byte strings whose time depends only on their lengths.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Unpadded standard Base64, the form of the PHC string's salt and hash.
using ::qv::base64_decode_unpadded;
using ::qv::base64_encode_unpadded;

// Spends the work of one verification at the default parameters without any account: used where an
// answer must not reveal, by its time, whether an account exists.
void spend_dummy_verification(std::string_view password);

// The fixed hash that `spend_dummy_verification` verifies against.
std::string_view dummy_hash();

}  // namespace qv::commands::local_users
