#pragma once
// Buffered content: a value held aside before the record type it belongs to is known (the "data" of an
// enclosure met before its "kind"). Unlike a parsed value it keeps the order of object members and
// repeated keys, so that reading a record from it refuses exactly what reading the text would.

#include <string>
#include <utility>
#include <vector>

#include "domain/json/error.hpp"

namespace qv::json {

struct ContentMember;

struct Content {
  enum class Type : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  Number number;
  std::string string;
  std::vector<Content> items;                             // kArray
  std::vector<ContentMember> members;  // kObject, in their order, repeated keys kept
};

struct ContentMember {
  std::string key;
  Content value;
};

}  // namespace qv::json
