#pragma once
// Building the embedded asset table: the perfect-hash layout, brotli compression and the
// script hashes of the content-security policy. Used by the build-time packer
// (cmake/tools/asset_pack_main.cpp) and by tests; the program itself only looks up (assets.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::startup {

struct PathHash {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

// The 128-bit hash of a path under a table's 64-bit key, split into the three lookup numbers.
inline PathHash hash_path(std::uint64_t key, std::string_view path) {
  auto mix = [](std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  std::uint64_t a = key ^ 0xcbf29ce484222325ULL;
  std::uint64_t b = mix(key + 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : path) {
    a = (a ^ c) * 0x100000001b3ULL;
    b = ((b ^ c) << 7 | (b ^ c) >> 57) * 0x9e3779b97f4a7c15ULL;
  }
  a = mix(a ^ path.size());
  b = mix(b + a);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
}

// The slot of a path: displacement pair at g mod pairs, then (d2 + f1*d1 + f2) mod entries,
// in wrapping 32-bit arithmetic.
inline std::uint32_t slot_of(const PathHash& h, const std::array<std::uint32_t, 2>& d, std::uint32_t entries) {
  std::uint32_t v = d[1] + h.f1 * d[0] + h.f2;
  return v % entries;
}

struct PhfLayout {
  std::uint64_t key = 0;
  std::vector<std::array<std::uint32_t, 2>> displacements;
  // order[slot] = index of the input path stored in that slot
  std::vector<std::size_t> order;
};

// Finds a collision-free layout for distinct paths (about five paths per displacement pair).
// Fails only when the paths are not distinct.
std::optional<PhfLayout> build_layout(const std::vector<std::string>& paths);

// One brotli stream (quality 11, 22-bit window), no header of our own.
std::string brotli_compress(std::string_view data);

// "'sha256-<base64>'" of the bytes.
std::string csp_sha256(std::string_view data);

// The inline scripts and styles of an HTML page, as CSP hash sources.
struct InlineHashes {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
};
InlineHashes inline_hashes(std::string_view html);

}  // namespace qv::startup
