/*
 * Builds the inputs the sealed-storage tests share: repeatable bytes, 64-byte key records,
 * whole-file reads and writes, and a test for the encrypted-storage refusal. Equal arguments give
 * equal bytes, so tests can rebuild expected data. A record from key_record can be passed to
 * make_profile_key, which wraps it in a shared ProfileKey.
 */
#pragma once
// Shared helpers of the sealed-storage tests: a scratch folder per test and small file utilities.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "database/cipher/profile_key.hpp"
#include "domain/app_error.hpp"
#include "domain/helpers.hpp"

namespace qv::database::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using qv::test::ScratchTest;

inline Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after very short cycles.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

inline void put_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so check sizes where that matters.
inline Bytes get_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::array<std::uint8_t, 64> key_record(std::uint8_t key_seed, std::uint8_t id_seed) {
  std::array<std::uint8_t, 64> record{};
  for (std::size_t i = 0; i < 32; ++i) {
    record[i] = static_cast<std::uint8_t>(key_seed + i);
    // Seed 5 gives 35 to 66; sums past 255 wrap in the cast.
    record[32 + i] = static_cast<std::uint8_t>(id_seed * 7 + i);
  }
  return record;
}

inline bool is_encrypted_storage_error(const AppError& e) {
  return e.kind() == ErrorKind::Storage && e.message() == kEncryptedStorageMessage;
}

}  // namespace qv::database::testing

namespace qv::database::testing {

inline std::shared_ptr<const ProfileKey> make_profile_key(const std::array<std::uint8_t, 64>& record) {
  return std::make_shared<const ProfileKey>(std::span<const std::uint8_t, 64>(record));
}

}  // namespace qv::database::testing
