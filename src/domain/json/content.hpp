#pragma once
// Buffered content: a value held aside before the record type it belongs to is known (the "data" of an
// enclosure met before its "kind", from a source that cannot go back to it; a text is checked and read again
// instead). Unlike a parsed value it keeps the order of object members and
// repeated keys, so that reading a record from it refuses exactly what reading the text would.

#include <string>
#include <utility>
#include <vector>

#include "domain/json/error.hpp"
#include "domain/json/write.hpp"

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

// Buffered content written back compactly in its own member order (repeated keys kept), numbers as the
// reader met them (integers as integers, floats by write_double), strings by write_string.
void write_content(Out out, const Content& c);
// The first member of an object named `key`, or null (also for a value that is not an object).
const Content* find_member(const Content& object, std::string_view key);
Content* find_member(Content& object, std::string_view key);
// Same type at every level, members compared in order (keys and values), numbers of the same class.
bool contents_equal(const Content& a, const Content& b);

}  // namespace qv::json
