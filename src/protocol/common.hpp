#pragma once
// What every replicated record shares: identifiers, text maps and the read results of the record reader.

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "domain/json/json.hpp"

namespace qv::protocol {

using Uuid = qv::json::Uuid;
// Text map: keys in ascending byte order (the written order); a key read twice keeps its last value.
using TextMap = std::map<std::string, std::string>;
using ReadError = qv::json::ReadError;
template <class T>
using ReadResult = qv::json::ReadResult<T>;

struct UuidHash {
  std::size_t operator()(const Uuid& u) const noexcept {
    // Identifiers are random: any 8 of their bytes spread well.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

}  // namespace qv::protocol
