#pragma once
// An unsigned position or count within a record's own lists (a table's row and column, a merge's extent, a
// chosen column): any 64-bit value, as a plain integer is, but refused as "usize" where a 64-bit count of
// another kind says "u64". It converts both ways, so that the code reads and compares it as the integer it
// holds. Free of the JSON library, so that records declared apart from it can hold one.

#include <cstdint>

namespace qv::json {

struct Usize {
  std::uint64_t value = 0;
  constexpr Usize() = default;
  constexpr Usize(std::uint64_t v) : value(v) {}
  constexpr operator std::uint64_t() const { return value; }
};

}  // namespace qv::json
