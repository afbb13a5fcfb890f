#pragma once
// A record's closed set of words read into its enum: the words stand in an array in the enum's order, and a
// word outside it reads as none. The records keep their words as written; the rules read them once through
// this, so that every decision on them is a switch the compiler checks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

template <class E, std::size_t N>
constexpr std::optional<E> word_in(std::string_view word, const std::array<std::string_view, N>& words) {
  const auto at = std::find(words.begin(), words.end(), word);
  if (at == words.end()) return std::nullopt;
  return static_cast<E>(at - words.begin());
}

}  // namespace qv
