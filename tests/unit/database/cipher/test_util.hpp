/*
 * Reads a whole file into a byte vector and writes one back, so a test can keep a file's exact
 * bytes, change some and put them in place again.
 */
#pragma once
// Temporary folders and byte helpers shared by the cipher tests.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "domain/helpers.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty vector.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv::test
