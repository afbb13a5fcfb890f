/*
 * Makes and checks Argon2 password hashes kept as PHC text. hash_password applies the policy,
 * draws a random salt, runs compute_hash and has format_phc write the parameters beside the
 * result. verify_password goes the other way: parse_phc reads the variant, version, costs and salt
 * back, and compute_hash repeats the work with them, so hashes made with other parameters still
 * verify. The functions keep no state between calls.
 */
#include "commands/local_users/password.hpp"

#include <array>
#include <charconv>

#include <openssl/crypto.h>

#include "domain/helpers.hpp"
#include "platform/libraries/argon2.hpp"
#include "domain/crypto.hpp"

namespace qv::commands::local_users {
namespace {

// These bounds apply to the decoded bytes, not to the longer base64 text.
constexpr std::size_t kMinSaltBytes = 8;
constexpr std::size_t kMaxSaltBytes = 64;
constexpr std::size_t kMinHashBytes = 10;
constexpr std::size_t kMaxHashBytes = 64;

// A hash of an unknown secret at the default parameters: verifying any password against it costs what
// verifying against a real account costs, and never succeeds in practice.
constexpr std::string_view kDummyHash =
    "$argon2id$v=19$m=19456,t=2,p=1$c2lnbmFsaXNhdGlvbi12dA$"
    "wzQ4m1vJ9Zb7kq0pYxL2nE5tR8uC3fH6aD1gS4jK7oM";

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, two bytes, and
// counts as one.
std::size_t utf8_scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A decimal u32 without sign, leading zeros or trailing characters.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // "0" alone passes, while "019" is refused.
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The error code catches overflow, such as 4294967296, and the end pointer catches trailing
  // text, as in "19x".
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

argon2_type to_library(Argon2Variant v) {
  switch (v) {
    case Argon2Variant::D: return Argon2_d;
    case Argon2Variant::I: return Argon2_i;
    case Argon2Variant::Id: break;
  }
  return Argon2_id;
}

std::string_view variant_name(Argon2Variant v) {
  switch (v) {
    case Argon2Variant::D: return "argon2d";
    case Argon2Variant::I: return "argon2i";
    case Argon2Variant::Id: break;
  }
  return "argon2id";
}

}  // namespace

// The upper limit is in bytes and the lower one in characters, so an accented letter does not
// count twice towards the minimum.
bool password_meets_policy(std::string_view password) {
  return password.size() <= kMaxPasswordBytes && utf8_scalar_count(password) >= kMinPasswordChars;
}

// Returns nothing unless the whole text is well formed, so a stored marker that is not a hash is
// told apart from a real one; verify_at_equal_cost relies on this.
std::optional<PhcHash> parse_phc(std::string_view text) {
  if (!text.starts_with('$')) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(1);
  // The text after the leading '$' always yields at least one field, possibly empty, so fields[0]
  // exists.
  while (true) {
    auto pos = rest.find('$');
    fields.push_back(rest.substr(0, pos));
    if (pos == std::string_view::npos) break;
    rest = rest.substr(pos + 1);
  }
  PhcHash h;
  if (fields[0] == "argon2id") {
    h.variant = Argon2Variant::Id;
  } else if (fields[0] == "argon2i") {
    h.variant = Argon2Variant::I;
  } else if (fields[0] == "argon2d") {
    h.variant = Argon2Variant::D;
  } else {
    return std::nullopt;
  }
  // Index of the cost parameters: 2 when a version field comes before them (five fields), 1 when
  // it is absent (four fields) and h.version keeps its default. Salt and hash follow at next + 1
  // and next + 2.
  std::size_t next = 1;
  if (fields.size() == 5) {
    auto v = fields[1];
    if (!v.starts_with("v=")) return std::nullopt;
    auto number = parse_u32(v.substr(2));
    if (!number || (*number != 16 && *number != 19)) return std::nullopt;
    h.version = *number == 16 ? ARGON2_VERSION_10 : ARGON2_VERSION_13;
    next = 2;
  } else if (fields.size() != 4) {
    return std::nullopt;
  }

  // The three costs may come in any order, but each must appear exactly once: "t=2,m=19456,p=1" is
  // read, "m=19456,t=2" is refused.
  bool seen_m = false, seen_t = false, seen_p = false;
  std::string_view params = fields[next];
  while (true) {
    auto comma = params.find(',');
    auto item = params.substr(0, comma);
    auto eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = item.substr(0, eq);
    auto value = parse_u32(item.substr(eq + 1));
    if (!value) return std::nullopt;
    if (name == "m" && !seen_m) {
      h.memory_kib = *value;
      seen_m = true;
    } else if (name == "t" && !seen_t) {
      h.iterations = *value;
      seen_t = true;
    } else if (name == "p" && !seen_p) {
      h.parallelism = *value;
      seen_p = true;
    } else {
      return std::nullopt;  // unknown, repeated, or a secret-key id we cannot honour
    }
    if (comma == std::string_view::npos) break;
    params = params.substr(comma + 1);
  }
  if (!seen_m || !seen_t || !seen_p) return std::nullopt;

  auto salt = base64_decode_unpadded(fields[next + 1]);
  auto hash = base64_decode_unpadded(fields[next + 2]);
  if (!salt || !hash) return std::nullopt;
  if (salt->size() < kMinSaltBytes || salt->size() > kMaxSaltBytes) return std::nullopt;
  if (hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes) return std::nullopt;
  h.salt = std::move(*salt);
  h.hash = std::move(*hash);
  return h;
}

std::string format_phc(const PhcHash& h) {
  std::string out = "$";
  out += variant_name(h.variant);
  out += "$v=";
  out += h.version == ARGON2_VERSION_10 ? "16" : "19";
  out += "$m=" + std::to_string(h.memory_kib) + ",t=" + std::to_string(h.iterations) +
         ",p=" + std::to_string(h.parallelism) + "$";
  out += base64_encode_unpadded(h.salt);
  out += '$';
  out += base64_encode_unpadded(h.hash);
  return out;
}

// Only the size of params.hash matters here: it sets the output length, and its bytes are not
// read. An empty hash, a library that is not available or an Argon2 error gives nothing.
std::optional<std::vector<std::uint8_t>> compute_hash(const PhcHash& params, std::string_view password) {
  if (params.hash.empty()) return std::nullopt;
  const platform::Argon2Library* argon2 = platform::argon2_library();
  if (!argon2) return std::nullopt;
  std::vector<std::uint8_t> out(params.hash.size());
  int rc = argon2->argon2_hash(params.iterations, params.memory_kib, params.parallelism, password.data(), password.size(),
                       params.salt.data(), params.salt.size(), out.data(), out.size(), nullptr, 0,
                       to_library(params.variant), params.version);
  if (rc != ARGON2_OK) return std::nullopt;
  return out;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Only a difference in length returns early; for equal lengths CRYPTO_memcmp takes a time that
  // does not depend on where the bytes differ.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return ossl::CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> hash_password(std::string_view password) {
  if (!password_meets_policy(password)) return fail(AppError::validation(kPasswordPolicyMessage));
  PhcHash h;
  h.variant = Argon2Variant::Id;
  h.version = ARGON2_VERSION_13;
  h.memory_kib = kMemoryKib;
  h.iterations = kIterations;
  h.parallelism = kParallelism;
  h.salt.resize(kSaltBytes);
  // Sizes the output for compute_hash; the zero bytes are replaced by the real hash below.
  h.hash.resize(kOutputBytes);
  // Without fresh random bytes no hash is made, as the salt would be all zeros and the same for
  // every account.
  if (!random_bytes(h.salt)) return fail(AppError::storage(kHashFailedMessage));
  auto out = compute_hash(h, password);
  if (!out) return fail(AppError::storage(kHashFailedMessage));
  h.hash = std::move(*out);
  return format_phc(h);
}

bool verify_password(std::string_view password, std::string_view stored) {
  // An oversized password is refused before any Argon2 work; hash_password accepts none of that
  // length, so no hash it made is lost.
  if (password.size() > kMaxPasswordBytes) return false;
  auto parsed = parse_phc(stored);
  if (!parsed) return false;
  // Uses the stored salt, costs and hash length, so the two results can be compared byte for byte.
  auto computed = compute_hash(*parsed, password);
  if (!computed) return false;
  return constant_time_equal(*computed, parsed->hash);
}

std::string_view dummy_hash() { return kDummyHash; }

void spend_dummy_verification(std::string_view password) {
  // The volatile write keeps the result in use, though nobody reads it.
  [[maybe_unused]] volatile bool ignored = verify_password(password, kDummyHash);
}

}  // namespace qv::commands::local_users
