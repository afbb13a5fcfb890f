#pragma once
// Profile keys and the process-wide registry that tells, for any path, which profile key protects it;
// plus the canonical form of database paths.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "database/cipher/locked_bytes.hpp"
#include "domain/app_error.hpp"

namespace qv::database {

// A profile's key record: the 32-byte raw database key (also the AES-256 key of its sealed files)
// followed by the 32-byte key identifier bound into sealed chunks. Kept in locked memory, wiped when
// the last reference goes. Never logged nor written by this module.
class ProfileKey {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kIdSize = 32;
  static constexpr std::size_t kSize = kKeySize + kIdSize;

  ProfileKey(std::span<const std::uint8_t, kKeySize> key, std::span<const std::uint8_t, kIdSize> key_id);
  // From the 64-byte record as a whole (key, then identifier).
  explicit ProfileKey(std::span<const std::uint8_t, kSize> record);

  std::span<const std::uint8_t, kKeySize> key() const { return std::span<const std::uint8_t, kKeySize>(bytes_.data(), kKeySize); }
  std::span<const std::uint8_t, kIdSize> key_id() const {
    return std::span<const std::uint8_t, kIdSize>(bytes_.data() + kKeySize, kIdSize);
  }

 private:
  LockedBytes bytes_;
};

using SharedProfileKey = std::shared_ptr<const ProfileKey>;

// A file-system failure of a database path, as the platform reports it.
struct PathError {
  enum class Kind : std::uint8_t {
    InvalidInput,  // "cannot make an empty path absolute"
    Other,         // "Database parent missing" / "Database name missing"
    System,        // the canonicalisation failure of the parent folder, unchanged
  };
  Kind kind = Kind::Other;
  std::error_code code;
  std::string message;
};

// The file system's canonical form (links followed); else the canonical parent joined with the last
// component; else the path unchanged (":memory:", relative or missing paths). Never fails.
std::filesystem::path canonical_path(const std::filesystem::path& path);

// The canonical database path: absolute, its parent folder canonical (and existing), its last
// component kept as given.
std::expected<std::filesystem::path, PathError> check_database_path(const std::filesystem::path& path);

// Stores the key for a folder (its canonical path); a folder already present gets the new key.
// Fails with the encrypted-storage error when the registry lock is poisoned.
Status register_profile_key(const std::filesystem::path& folder, SharedProfileKey key);

// The key of the nearest registered folder at or above the path, by whole path components; none
// before any registration or when the registry lock is poisoned.
SharedProfileKey profile_key_for_path(const std::filesystem::path& path);

}  // namespace qv::database
