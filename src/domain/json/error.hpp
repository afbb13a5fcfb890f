#pragma once
// Read errors of the record JSON facility and the building blocks of their messages.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::json {

// A failed read: the message and, for JSON text, the line and column (1-based lines; the column counts
// bytes of the line) where reading stopped. line == 0 means no position (parsed values, buffered content).
struct ReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // The message, followed by " at line L column C" when the error has a position.
  std::string text() const;
  bool operator==(const ReadError&) const = default;
};

// The kind of the next value of a source.
enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject, kInvalid };

// A JSON number as the reader met it: integers without fraction or exponent keep their exact value
// (non-negative ones unsigned, negative ones signed), every other number is a double.
struct Number {
  enum class Type : std::uint8_t { kUnsigned, kSigned, kFloat };
  Type type = Type::kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static Number unsigned_(std::uint64_t v) { return {Type::kUnsigned, v, 0, 0}; }
  static Number signed_(std::int64_t v) { return {Type::kSigned, 0, v, 0}; }
  static Number float_(double v) { return {Type::kFloat, 0, 0, v}; }
};

// Arrays and objects that may be open at once while reading is 127: the budget is 128 and the level
// that brings it to zero fails with "recursion limit exceeded".
inline constexpr int kDepthBudget = 128;

namespace msg {

// "integer `5`", "floating point `1.0`" (the number as the reader met it).
std::string describe_number(const Number& n);
// "string \"a\\\"b\"": the text quoted, quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view s);
// "invalid type: {unexpected}, expected {expected}"
std::string invalid_type(std::string_view unexpected, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}"
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "struct Name" and "struct Name with N elements" ("1 element").
std::string struct_expecting(std::string_view name);
std::string struct_length_expecting(std::string_view name, std::size_t fields);

inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";

}  // namespace msg
}  // namespace qv::json
